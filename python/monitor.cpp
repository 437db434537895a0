/*
 * Reads live status on a fixed time grid for a Python for loop. Calls to Next() share one status
 * table and one start time, set up on the first call, and the loop ends with StopIteration once
 * the duration is over.
 */
#include "python/monitor.h"

namespace quandor::python {

// An interval of at least 1 ms is what lets the catch-up loop in Next() end. Zero seconds means no
// end.
Monitor::Monitor(Servo& servo, const py::object& seconds, const py::object& intervalMs)
    : servo_(servo),
      seconds_(NumberArg(seconds, "seconds", 0, 86400)),
      interval_(std::chrono::milliseconds(WholeArg(intervalMs, "interval_ms", 1, 60000))) {}

Reading Monitor::Next() {
    if (!started_) {
        // Set up before the clock starts, so its bus traffic does not shorten the watch.
        table_ = servo_.WatchTable();
        start_ = next_ = Clock::now();
        end_ = start_ +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
        started_ = true;
    } else {
        // A read that overran skips the readings it missed instead of
        // catching up in a burst.
        const auto now = Clock::now();
        // With a 20 ms interval, a reading due at 40 and now at 95 moves to 100.
        do next_ += interval_;
        while (next_ <= now);
        // Capped at end_, so a long interval cannot hold the loop past its duration.
        SleepUntil(seconds_ == 0 ? next_ : std::min(next_, end_));
    }
    if (seconds_ != 0 && Clock::now() >= end_) throw py::stop_iteration();
    const Status s = servo_.ReadStatus(table_);
    const double t = std::chrono::duration<double>(Clock::now() - start_).count();
    return {t, s.position, s.speed, s.load};
}

void BindMonitor(py::module_& m) {
    py::class_<Reading>(m, "Reading", "One reading of a watch.")
        .def_readonly("time", &Reading::time)
        .def_readonly("position", &Reading::position)
        .def_readonly("speed", &Reading::speed)
        .def_readonly("load", &Reading::load)
        .def("__repr__", [](const Reading& r) {
            char text[96];
            std::snprintf(text, sizeof text, "<Reading %.3f s: position %d, speed %d, load %d>",
                          r.time, r.position, r.speed, r.load);
            return std::string(text);
        });

    py::class_<Monitor>(m, "Monitor", "Readings at a steady pace; iterate over it.")
        .def("__iter__", [](Monitor& self) -> Monitor& { return self; })
        .def("__next__", &Monitor::Next);
}

}  // namespace quandor::python
