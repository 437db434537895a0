/*
 * Adds the test signal calls to the Adapter class. Arguments are checked and clamped before the
 * link is used, and a failed send becomes a Python exception once With() has returned.
 */
#include "python/pulse.h"

#include "ops/pulse_signal.h"
#include "ops/restore_output.h"
#include "python/arguments.h"
#include "python/errors.h"

namespace quandor::python {

namespace {

py::dict Pulse(Adapter& adapter, const py::object& widthArg, const py::object& periodArg,
               const py::object& adjustArg) {
    const auto width = static_cast<int>(WholeArg(widthArg, "width", 0, 65535));
    const auto period = static_cast<int>(WholeArg(periodArg, "period", 0, 65535));
    const auto adjust = static_cast<int>(WholeArg(adjustArg, "adjust", -255, 255));
    SignalState signal;
    // WholeArg has bounded the values to 0..65535; the clamps then narrow them to what is sent.
    signal.width = static_cast<std::uint16_t>(ClampPulseWidth(width));
    signal.period = static_cast<std::uint16_t>(ClampPeriod(period));
    // The low byte is sent: -10 goes out as 246.
    signal.adjust = static_cast<std::uint8_t>(adjust & 0xFF);
    const OpStatus sent =
        adapter.With([&signal](CServoUsb& link) { return ResumeSignal(link, signal); });
    if (!sent.Ok()) RaiseFailed("The adapter refused the test signal", sent);
    py::dict out;
    // Width and period are the clamped values, so they can differ from what the caller asked;
    // adjust is returned as given, with its sign.
    out["width"] = signal.width;
    out["period"] = signal.period;
    out["adjust"] = adjust;
    return out;
}

void PulseOutput(Adapter& adapter, bool on) {
    const LinkResult sent =
        adapter.With([on](CServoUsb& link) { return SetPulseOutput(link, on); });
    if (!sent.Ok())
        RaiseExchange(on ? "The adapter refused pulse on" : "The adapter refused pulse off", "",
                      sent);
}

}  // namespace

void BindPulse(AdapterClass& adapter) {
    adapter
        .def("pulse", &Pulse, py::arg("width"), py::kw_only(), py::arg("period") = 20000,
             py::arg("adjust") = 0)
        .def("pulse_off", [](Adapter& self) { PulseOutput(self, false); })
        .def("pulse_on", [](Adapter& self) { PulseOutput(self, true); });
}

}  // namespace quandor::python
