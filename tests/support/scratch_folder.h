#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace quandor::testing {

// A new, empty folder for one test under the system's temporary folder. Its
// name is the test's plus a part no other run picks, so that the same test
// run from two build trees or by two people at once never shares a folder.
inline std::filesystem::path MakeScratchFolder(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    std::mt19937_64 mix(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (std::uint64_t{++counter} << 48) ^ std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = std::filesystem::temp_directory_path() /
                            (name + "_" + std::to_string(mix() % 100000000u));
        // create_directory is false when the folder was there already.
        if (std::filesystem::create_directory(folder)) return folder;
    }
    throw std::runtime_error("no scratch folder could be made for " + name);
}

}  // namespace quandor::testing
