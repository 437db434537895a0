#include "python/file_checks.h"

#include <filesystem>

#include "common/utf8_path.h"
#include "python/adapter.h"
#include "python/errors.h"

namespace quandor::python {

namespace {

// The same file on the disk, whatever the names. A state file that is not
// written yet is compared by its name made whole.
bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    const fs::path pa = PathFromUtf8(a), pb = PathFromUtf8(b);
    std::error_code ec;
    if (fs::equivalent(pa, pb, ec)) return true;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) return false;
    const fs::path wa = fs::weakly_canonical(fs::absolute(pa, ec), ec);
    const fs::path wb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
    return !ec && wa == wb;
}

}  // namespace

void RefuseOverwriting(const char* name, const std::string& output,
                       const std::vector<InputFile>& inputs) {
    std::vector<InputFile> guarded = inputs;
    for (std::string& state : OpenStateFiles())
        guarded.push_back(
            {std::move(state),
             "the state file of a simulator open in this process, which its close() saves over"});
    for (const InputFile& input : guarded)
        if (!input.path.empty() && SameFile(output, input.path))
            RaiseUsage(std::string(name) + " " + output + " is " + input.what +
                       ": name another file. Nothing was done.");
}

}  // namespace quandor::python
