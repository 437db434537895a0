/*
 * Adapts the shared file rules to the command line: as a validator for one file name, and as a
 * check of a command's outputs against its inputs.
 */
#include "cli/file_args.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "common/file_rules.h"

namespace quandor::cli {

CLI::Validator NeedsFileName() {
    return CLI::Validator(
        [](const std::string& value) { return ProblemWithFileName(value).value_or(""); }, "FILE");
}

int CheckOutputsAgainstInputs(const std::vector<FileArg>& outputs,
                              const std::vector<FileArg>& inputs) {
    auto named = [](const std::vector<FileArg>& args) {
        std::vector<NamedFile> files;
        // The path is followed only now, after parsing, so the value the user gave is seen.
        for (const FileArg& arg : args) files.push_back({arg.name, *arg.path, arg.what});
        return files;
    };
    const auto problem = OutputReplacesInput(named(outputs), named(inputs));
    if (!problem) return kExitOk;
    std::fprintf(stderr, "%s\n", problem->c_str());
    return kExitUsage;
}

}  // namespace quandor::cli
