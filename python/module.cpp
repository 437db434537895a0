// The quandor Python module: the servo operations of the command line as
// function calls. Every operation calls the core function that quandorctl's
// command calls; the files beside this one only turn arguments into the
// core's and its outcomes into Python values and exceptions, one file for
// each part of the module.

#include <pybind11/pybind11.h>

#include "python/adapter.h"
#include "python/cycle.h"
#include "python/errors.h"
#include "python/flash.h"
#include "python/monitor.h"
#include "python/pulse.h"
#include "python/servo.h"
#include "python/settings.h"
#include "version.h"

using namespace quandor::python;

PYBIND11_MODULE(quandor, m) {
    m.doc() = "Program and test digital servos through the Quandor adapter, or its simulator.";
    m.attr("__version__") = quandor::kVersion;
    DefineErrors(m);
    AdapterClass adapter = BindAdapter(m);
    BindSettings(m);
    BindServo(m, adapter);
    BindMonitor(m);
    BindCycle(m);
    BindFlash(m, adapter);
    BindPulse(adapter);
}
