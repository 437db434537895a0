#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quandor::sim {

class SimServo;

// The state file of the simulated servo (state=PATH): JSON with "id",
// "version", "order", "registers" and "firmware", the byte strings in
// hexadecimal, and "firmwareIncomplete", true while a transfer given up after
// its first block leaves the servo running only its bootloader (a file
// without it holds a whole firmware), so that a servo set up in one run is
// there in the next.

// A state file holds 68 to 128 registers and an image of at most 6144 bytes,
// each byte as two hex digits: some 13 KB. Anything past this is not one.
constexpr std::size_t kMaxStateFileBytes = 1 << 20;

// Loads a state file's text into servo. Returns why it cannot be used, or
// "" once the servo holds it; a refused text leaves the servo as it was. The
// keys "id", "version" and "order" must agree with the registers, so that
// what is loaded is what the next save writes.
std::string ParseStateText(std::string_view text, SimServo& servo);

// Loads the file into servo. A missing file is no error (it is made on the
// first save); anything else than a regular file there (a FIFO, a folder, a
// device) is refused without being opened, and so is a file larger than
// kMaxStateFileBytes, before it is read. Returns why the file cannot be
// used, or "".
std::string ReadStateFile(const std::string& path, SimServo& servo);

// The file's text for the servo as it is now.
std::string StateText(const SimServo& servo);

// Saves the text atomically, so that a failed save never destroys the
// previous state. Returns what failed, or "".
std::string WriteStateFile(const std::string& path, const std::string& text);

}  // namespace quandor::sim
