#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quandor {

// What a file of that type is, in words for a message: "a folder", "a FIFO
// (named pipe)", "a character device", ...
std::string FileTypeText(std::filesystem::file_type type);

// Why what is at path cannot be taken as a file ("it is a FIFO (named pipe),
// not a regular file"), or "" for a regular file or nothing at all. Links
// are followed; nothing is opened.
std::string NotARegularFile(const std::filesystem::path& path);

// What reading a whole file gave.
struct [[nodiscard]] FileRead {
    std::string text;
    // Why the file cannot be used, in the system's words where it gave them
    // ("Permission denied"); "" when it was read, or when nothing is there.
    std::string why;
    bool missing = false;   // nothing at the path, which is no error
    bool tooLarge = false;  // refused for its size; why says how large
    bool Ok() const { return why.empty(); }
};

// Reads the whole of a regular file. Links are followed. Anything else than
// a regular file (a FIFO, a folder, a device, a socket) is refused naming
// what it is, and is never read, so that a FIFO with no writer or
// /dev/zero cannot hold the run. A file of more than limit bytes is refused
// before it is read (and so is one that grows past it while it is read):
// kind names what never holds more ("a state file"), for the reason "it
// holds 3221225472 bytes, more than a state file ever does (at most
// 1048576)".
FileRead ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                         std::string_view kind);

}  // namespace quandor
