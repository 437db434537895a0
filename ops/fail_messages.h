#pragma once

namespace quandor {

// What the user is told when a read or a write of the servo's registers
// failed: the entry the program page logs, the position page's message and
// the start of the command line's error line.
inline constexpr const char* kReadFail = "Read Servo Fail!";
inline constexpr const char* kWriteFail = "Write Servo Fail!";

}  // namespace quandor
