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
    ReadOnly,  // a file its owner made read-only, replaced only when the save is told to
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
    Replace,          // a file there is replaced, unless it is read-only
    ReplaceReadOnly,  // a file there is replaced, read-only or not (--force)
    CreateNew,        // a file there is kept and the save fails with "File exists"
};

// Whether the file at path (links followed) is one its owner made read-only:
// no write permission for anyone, or none for this user. Root, who may write
// anything, is still told, as Windows tells everyone of its read-only flag.
bool IsReadOnlyFile(const std::filesystem::path& path);

// The file that a save to path lands in: links are followed, relative ones
// from the folder that holds them. What guards the file (a lock beside it)
// belongs to this path, so that two names of one file share it.
std::filesystem::path SaveTarget(const std::filesystem::path& path, std::error_code& ec);

// Saves bytes under path so that a reader sees either the old file or the
// whole new one, never a part:
// - the bytes go to a new file beside the target, are flushed to the disk and
//   only then renamed over the target;
// - a symbolic link is written through: the file it points to is replaced and
//   the link stays a link;
// - the new file takes the old one's owner, permission bits and access
//   control list; a file that did not exist gets the usual ones for a new
//   file;
// - a read-only file is refused (SaveError::ReadOnly) unless the mode is
//   ReplaceReadOnly, and then the new file is read-only too;
// - on any failure the new file is removed and the old one is left as it was;
// - what is there and is not a file is never replaced: a character device or
//   a pipe is written into as it stands (as cp does: "--out /dev/null"
//   works and the device node stays), a folder, a socket or a block device
//   is refused with the reason;
// - new files that an earlier save left behind when it was killed, for the
//   same target, are removed once no save is writing them; two saves at
//   once both succeed, the later one winning whole.
SaveResult SaveAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                          SaveMode mode = SaveMode::Replace);
SaveResult SaveAtomically(const std::filesystem::path& path, std::string_view text,
                          SaveMode mode = SaveMode::Replace);

}  // namespace quandor
