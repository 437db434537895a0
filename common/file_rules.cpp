/*
 * Refuses names that cannot stand for a file, and outputs that are also inputs. Each output is
 * paired with the inputs in turn, and the first pair the system reports as one and the same file
 * gives the reason; names the first check would refuse are skipped there, not reported.
 */
#include "common/file_rules.h"

#include "common/utf8_path.h"

namespace quandor {

std::optional<std::string> ProblemWithFileName(const std::string& name) {
    if (name.empty()) return "needs a file name";
    if (name.find('\0') != std::string::npos) return "holds a NUL byte, which no file name can";
    return std::nullopt;
}

std::optional<std::string> OutputReplacesInput(const std::vector<NamedFile>& outputs,
                                               const std::vector<NamedFile>& inputs) {
    for (const NamedFile& output : outputs) {
        if (output.path.empty() || ProblemWithFileName(output.path)) continue;
        for (const NamedFile& input : inputs) {
            if (input.path.empty() || ProblemWithFileName(input.path)) continue;
            std::error_code ec;
            // On an error, such as an output that does not exist yet, equivalent returns false, so
            // the pair is passed over.
            if (!std::filesystem::equivalent(PathFromUtf8(output.path), PathFromUtf8(input.path),
                                             ec))
                continue;
            return output.role + " " + output.path + " is " + input.what +
                   " itself, which this command reads: name another file. Nothing was done.";
        }
    }
    return std::nullopt;
}

}  // namespace quandor
