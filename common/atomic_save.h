#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quandor {

// Why a target that is not a plain file is refused.
enum class SaveError {
    Socket = 1,
    BlockDevice,
    NotAFile,  // anything else that is neither a file, a folder, a device nor a pipe
    NoReader,  // a pipe that no program reads
};
const std::error_category& SaveErrorCategory();
std::error_code make_error_code(SaveError e);

}  // namespace quandor

template <>
struct std::is_error_code_enum<quandor::SaveError> : std::true_type {};

namespace quandor {

struct [[nodiscard]] SaveResult {
    // Why the save failed, taken at the call that failed; empty on success.
    std::error_code error;
    bool Ok() const { return !error; }
    // The reason in words, for "Could not write FILE: <reason>".
    std::string Reason() const { return error.message(); }
};

// What a save does when something is already at the path.
enum class SaveMode {
    Replace,    // a file there is replaced
    CreateNew,  // a file there is kept and the save fails with "File exists"
};

// Saves bytes under path so that a reader sees either the old file or the
// whole new one, never a part:
// - the bytes go to a new file beside the target, are flushed to the disk and
//   only then renamed over the target;
// - a symbolic link is written through: the file it points to is replaced and
//   the link stays a link;
// - the new file takes the old one's permission bits; a file that did not
//   exist gets the usual ones for a new file;
// - on any failure the new file is removed and the old one is left as it was;
// - what is there and is not a file is never replaced: a character device or
//   a pipe is written into as it stands (as cp does: "--out /dev/null"
//   works and the device node stays), a folder, a socket or a block device
//   is refused with the reason;
// - new files that an earlier save left behind when it was killed, for the
//   same target, are removed once no save is writing them.
SaveResult SaveAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          SaveMode mode = SaveMode::Replace);
SaveResult SaveAtomically(const std::filesystem::path& path, std::string_view text,
                          SaveMode mode = SaveMode::Replace);

}  // namespace quandor
