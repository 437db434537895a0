/*
 * Turns away a backup path that is already taken, while the run can still end without having
 * changed anything.
 */
#include "cli/keep_settings.h"

#include <cstdio>
#include <filesystem>

#include "cli/exit_codes.h"
#include "common/utf8_path.h"

namespace quandor::cli {

int CheckBackupTarget(const BackupTarget& target) {
    if (target.path.empty()) return kExitOk;
    namespace fs = std::filesystem;
    const fs::path backup = PathFromUtf8(target.path);
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link counts as existing. A status
    // that cannot be read is not not_found either, and is refused.
    if (!target.force && fs::symlink_status(backup, ec).type() != fs::file_type::not_found) {
        std::fprintf(stderr,
                     "--backup %s exists already; name a new file, or add --force to replace "
                     "it. Nothing was upgraded.\n",
                     target.path.c_str());
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace quandor::cli
