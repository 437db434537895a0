#pragma once

#include <filesystem>
#include <string>

namespace quandor {

// What a file of that type is, in words for a message: "a folder", "a FIFO
// (named pipe)", "a character device", ...
std::string FileTypeText(std::filesystem::file_type type);

// Why what is at path cannot be taken as a file ("it is a FIFO (named pipe),
// not a regular file"), or "" for a regular file or nothing at all. Links
// are followed; nothing is opened.
std::string NotARegularFile(const std::filesystem::path& path);

// Reads the whole of a regular file into text. Links are followed. Nothing
// there sets missing, which is no error. Anything else than a regular file
// (a FIFO, a folder, a device, a socket) is refused naming what it is, and
// is never read, so that a FIFO with no writer cannot block the run. Returns
// why the file cannot be read, in the system's words where it gave them
// ("Permission denied"), or "".
std::string ReadRegularFile(const std::filesystem::path& path, std::string& text, bool& missing);

}  // namespace quandor
