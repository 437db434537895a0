#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <string>

namespace quandor::python {

namespace py = pybind11;

// The module's arguments arrive as Python objects and are checked here, so
// that a bad one raises UsageError naming it (not pybind11's TypeError or
// an overflow), and no text is cut off at a NUL on its way to the core.

// A whole number in lo..hi.
long long WholeArg(const py::handle& value, const char* name, long long lo, long long hi);
// A number in lo..hi; NaN is in no range.
double NumberArg(const py::handle& value, const char* name, double lo, double hi);
// A str without NUL characters.
std::string TextArg(const py::handle& value, const char* name);
// A path: a str, bytes or os.PathLike, as UTF-8 without NUL characters.
std::string PathArg(const py::handle& value, const char* name);

// "0x14".
std::string FirmwareText(std::uint8_t version);

using Clock = std::chrono::steady_clock;

// Sleeps until the time, in slices short enough that Ctrl-C is seen at once:
// the lock is released while it sleeps and taken for each look at the
// signals. Throws KeyboardInterrupt (error_already_set) when one came.
void SleepUntil(Clock::time_point until);

}  // namespace quandor::python
