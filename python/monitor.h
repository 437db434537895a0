#pragma once

#include <pybind11/pybind11.h>

#include "python/arguments.h"
#include "python/servo.h"

namespace quandor::python {

namespace py = pybind11;

struct Reading {
    double time;  // seconds since the watch began
    int position;
    int speed;
    int load;
};

// Readings at a steady pace, as `position monitor` prints them.
class Monitor {
public:
    Monitor(Servo& servo, const py::object& seconds, const py::object& intervalMs);
    Reading Next();

private:
    Servo& servo_;
    double seconds_ = 10;
    Clock::duration interval_{};
    bool started_ = false;
    ServoTable table_;
    Clock::time_point start_, next_, end_;
};

void BindMonitor(py::module_& module);

}  // namespace quandor::python
