#include "cli/file_args.h"

#include <cstdio>
#include <filesystem>

#include "cli/exit_codes.h"
#include "common/utf8_path.h"

namespace quandor::cli {

CLI::Validator NeedsFileName() {
    return CLI::Validator(
        [](const std::string& value) {
            return value.empty() ? std::string("needs a file name") : std::string();
        },
        "FILE");
}

int CheckOutputsAgainstInputs(const std::vector<FileArg>& outputs,
                              const std::vector<FileArg>& inputs) {
    for (const FileArg& output : outputs) {
        if (output.path->empty()) continue;
        for (const FileArg& input : inputs) {
            if (input.path->empty()) continue;
            // The same file on the disk, whatever the names: an output that
            // does not exist yet is no input.
            std::error_code ec;
            if (!std::filesystem::equivalent(PathFromUtf8(*output.path), PathFromUtf8(*input.path),
                                             ec))
                continue;
            std::fprintf(stderr,
                         "%s %s is %s itself, which this command reads: name another file. "
                         "Nothing was done.\n",
                         output.name.c_str(), output.path->c_str(), input.what.c_str());
            return kExitUsage;
        }
    }
    return kExitOk;
}

}  // namespace quandor::cli
