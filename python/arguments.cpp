/*
 * Turns Python objects into range-checked C++ numbers and NUL-free UTF-8 strings, throwing a usage
 * failure that names the argument when one does not fit. TextArg and PathArg differ in what they
 * accept, then share one conversion to bytes. The callers hold the interpreter's lock throughout;
 * SleepUntil gives it up only while it naps.
 */
#include "python/arguments.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "python/errors.h"
#include "python/gil.h"

namespace quandor::python {

namespace {

std::string TypeName(const py::handle& value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

std::string Utf8WithoutNul(const py::str& text, const char* name, const char* what) {
    std::string bytes;
    try {
        bytes = text.cast<std::string>();
    } catch (py::error_already_set&) {
        // A lone surrogate, as os.fsdecode makes of bytes that are no UTF-8.
        RaiseUsage(std::string(name) + " " + std::string(py::repr(text)) + " is no " + what +
                   " in UTF-8");
    }
    if (bytes.find('\0') != std::string::npos)
        RaiseUsage(std::string(name) + " " + std::string(py::repr(text)) +
                   " has a NUL character in it, and no " + what + " can: nothing was done");
    return bytes;
}

}  // namespace

long long WholeArg(const py::handle& value, const char* name, long long lo, long long hi) {
    // Takes int, bool and whatever has __index__; a float is refused, even 3.0.
    if (!PyIndex_Check(value.ptr()))
        RaiseUsage(std::string(name) + " is a whole number, not " + TypeName(value));
    // PyNumber_Index gives a new reference, or null when __index__ raised, and that error goes on
    // unchanged.
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // For 10**30 the conversion gives -1 with overflow set and no Python error, so without the
    // flag it would pass in a range that holds -1.
    if (overflow != 0 || n < lo || n > hi)
        RaiseUsage(std::string(name) + " " + py::str(number.ptr()).cast<std::string>() +
                   " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return n;
}

double NumberArg(const py::handle& value, const char* name, double lo, double hi) {
    if (!PyFloat_Check(value.ptr()) && !PyIndex_Check(value.ptr()))
        RaiseUsage(std::string(name) + " is a number, not " + TypeName(value));
    const double n = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a legal value; only a pending Python error makes it a failure.
    if (n == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (!(n >= lo && n <= hi)) {
        char range[64];
        std::snprintf(range, sizeof range, " is outside %g..%g", lo, hi);
        RaiseUsage(std::string(name) + " " + std::string(py::repr(value)) + range);
    }
    return n;
}

std::string TextArg(const py::handle& value, const char* name) {
    if (!py::isinstance<py::str>(value))
        RaiseUsage(std::string(name) + " is a str, not " + TypeName(value));
    return Utf8WithoutNul(py::reinterpret_borrow<py::str>(value), name, "option text");
}

std::string PathArg(const py::handle& value, const char* name) {
    const py::module_ os = py::module_::import("os");
    py::object path;
    try {
        path = os.attr("fsdecode")(os.attr("fspath")(value));
    } catch (py::error_already_set& e) {
        // Just the TypeError is reworded; what a __fspath__ method raises otherwise passes
        // through.
        if (!e.matches(PyExc_TypeError)) throw;
        RaiseUsage(std::string(name) + " is a path (str, bytes or os.PathLike), not " +
                   TypeName(value));
    }
    return Utf8WithoutNul(py::str(path), name, "file name");
}

std::string FirmwareText(std::uint8_t version) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%02X", version);
    return text;
}

void SleepUntil(Clock::time_point until) {
    constexpr auto kSlice = std::chrono::milliseconds(20);
    for (;;) {
        // Looked at before the clock, so a pending Ctrl-C is raised even when the time has already
        // passed.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        const auto now = Clock::now();
        if (now >= until) return;
        // Ends with each pass, so the lock is back before the next signal check.
        const GilReleased released;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kSlice));
    }
}

}  // namespace quandor::python
