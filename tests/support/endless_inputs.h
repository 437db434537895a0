#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quandor::testing {

// Inputs that would hold a reader for good or fill its memory if it read
// them as it reads a file: a FIFO that no program writes, a link to
// /dev/zero, a sparse file of gigabytes that costs nothing to make.
struct EndlessInput {
    const char* name;
    // Makes it in dir under the file name given (readers go by the
    // extension) and returns its path.
    std::function<std::filesystem::path(const std::filesystem::path& dir, const std::string& file)>
        make;
    const char* says;  // what the refusal says of it
};

inline std::vector<EndlessInput> EndlessInputs() {
    namespace fs = std::filesystem;
    std::vector<EndlessInput> inputs = {
        {"SparseGigabytes",
         [](const fs::path& dir, const std::string& file) {
             const fs::path path = dir / file;
             { std::ofstream(path, std::ios::binary) << ""; }
             fs::resize_file(path, 3ull << 30);
             return path;
         },
         "it holds 3221225472 bytes"},
    };
#ifndef _WIN32
    inputs.push_back({"FifoWithNoWriter",
                      [](const fs::path& dir, const std::string& file) {
                          const fs::path path = dir / file;
                          ::mkfifo(path.c_str(), 0600);
                          return path;
                      },
                      "a FIFO"});
    inputs.push_back({"LinkToDevZero",
                      [](const fs::path& dir, const std::string& file) {
                          const fs::path path = dir / file;
                          fs::create_symlink("/dev/zero", path);
                          return path;
                      },
                      "a character device"});
#endif
    return inputs;
}

}  // namespace quandor::testing
