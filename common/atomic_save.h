#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace quandor {

struct [[nodiscard]] SaveResult {
    // Why the save failed, taken at the call that failed; empty on success.
    std::error_code error;
    bool Ok() const { return !error; }
    // The reason in words, for "Could not write FILE: <reason>".
    std::string Reason() const { return error.message(); }
};

// Saves bytes under path so that a reader sees either the old file or the
// whole new one, never a part:
// - the bytes go to a new file beside the target, are flushed to the disk and
//   only then renamed over the target;
// - a symbolic link is written through: the file it points to is replaced and
//   the link stays a link;
// - the new file takes the old one's permission bits; a file that did not
//   exist gets the usual ones for a new file;
// - on any failure the new file is removed and the old one is left as it was.
SaveResult SaveAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
SaveResult SaveAtomically(const std::filesystem::path& path, std::string_view text);

}  // namespace quandor
