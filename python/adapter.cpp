/*
 * Gives Python an adapter, real or simulated, with ping and register reads, and a list of matching
 * HID devices. The constructor turns the Python arguments into simulator options and a trace sink,
 * chooses a transport and opens the link. Ping and ReadRegisters then enter bus mode and make
 * their exchange inside one Adapter::With call, and raise a failure after it has returned. Slow
 * work such as opening, closing and looking for devices runs with the GIL released, so the trace
 * has to take it back for each line. Adapters with a simulator state file stay listed from a
 * successful open until they close, which lets the exit hook save them.
 */
#include "python/adapter.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "common/counted.h"
#include "link/hidapi/hidapi_transport.h"
#include "link/packet.h"
#include "ops/fail_messages.h"
#include "ops/outcome_words.h"
#include "ops/restore_output.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "sim/sim_options.h"
#include "sim/simulated_adapter.h"
#include "transport/transport_choice.h"

namespace quandor::python {

// trace=: each packet to a callable as "> FF FF ...", "< FF FF ...", "! timeout".
class PythonTrace : public LinkObserver {
public:
    explicit PythonTrace(py::object sink) : sink_(std::move(sink)) {}
    void OnSent(std::span<const std::uint8_t> packet) override { Line("> " + HexBytes(packet)); }
    void OnReceived(std::span<const std::uint8_t> packet) override {
        Line("< " + HexBytes(packet));
    }
    void OnFailed(LinkError error) override { Line(std::string("! ") + Describe(error)); }

private:
    // A line is dropped when the GIL cannot be had. Python errors from the sink end here, so a
    // faulty callback does not break off the exchange being traced.
    void Line(const std::string& text) {
        const GilTaken gil;
        if (!gil.Taken()) return;
        try {
            CallPython([&] { sink_(text); });
        } catch (py::error_already_set& e) {
            // Ctrl-C that landed in the callback is the caller's: it is
            // raised again at the next look at the signals.
            if (e.matches(PyExc_KeyboardInterrupt))
                PyErr_SetInterrupt();
            else
                e.discard_as_unraisable("quandor trace");
        }
    }
    py::object sink_;
};

namespace {

// Where both locks are needed, this one is taken before an adapter's life_, as SaveAllAtExit does.
// Close lets go of it before it takes life_, so the two cannot wait for each other.
std::mutex registryMutex;
// These pointers own nothing. An adapter takes itself off the list first thing in its destructor,
// so an entry never outlives its object.
std::vector<Adapter*> withStateFile;  // under registryMutex

// How often a busy state file is tried again, and so how soon Ctrl-C is
// seen while open() waits for it.
constexpr auto kStateRetry = std::chrono::milliseconds(100);

// No value means the real adapter: both None and False give that. True goes through the same
// parser as a str does, and any other type is a usage error.
std::optional<sim::SimOptions> SimulateArg(const py::object& simulate) {
    if (simulate.is_none()) return std::nullopt;
    std::string text;
    if (py::isinstance<py::bool_>(simulate)) {
        if (!simulate.cast<bool>()) return std::nullopt;
    } else if (py::isinstance<py::str>(simulate)) {
        text = TextArg(simulate, "simulate");
    } else {
        RaiseUsage("simulate is True, False, None or a str of the simulator's options, not " +
                   std::string(py::str(py::type::handle_of(simulate).attr("__name__"))));
    }
    auto parsed = sim::ParseSimOptions(text);
    if (const auto* problem = std::get_if<std::string>(&parsed))
        RaiseUsage("simulate: " + *problem);
    return std::get<sim::SimOptions>(parsed);
}

// trace=True writes to standard error; a callable takes each line.
py::object TraceSink(const py::object& trace) {
    if (trace.is_none()) return py::none();
    if (py::isinstance<py::bool_>(trace)) {
        if (!trace.cast<bool>()) return py::none();
        // The text comes without a line end, so one is added. sys.stderr is looked up for each
        // line, so a script that redirects it later gets the trace there.
        return py::cpp_function([](const std::string& line) {
            py::module_::import("sys").attr("stderr").attr("write")(line + "\n");
        });
    }
    // Checked while opening, before a transport is chosen, so a wrong argument fails before the
    // adapter is touched.
    if (!PyCallable_Check(trace.ptr()))
        RaiseUsage("trace is True, False, None or a callable that takes each line, not " +
                   std::string(py::str(py::type::handle_of(trace).attr("__name__"))));
    return trace;
}

// The simulator waits for a state file that another run holds; here the
// wait is taken in short tries, so that Ctrl-C ends it.
TransportChoice Choose(std::optional<sim::SimOptions> options) {
    const auto factory = [] { return std::make_unique<HidapiTransport>(); };
    // Without a state file there is nothing to wait for, so a single try is enough.
    if (!options || options->statePath.empty()) {
        const GilReleased released;
        return ChooseTransport(options, factory);
    }
    const auto wait = options->stateWait;
    const auto until = Clock::now() + wait;
    // The wait moves from the simulator into the loop below. The deadline is tested after a try,
    // so even a wait of zero gets one. With a wait of 250 ms and quick tries, they come at about
    // 0, 100, 200 and 250 ms, and then the error is returned.
    options->stateWait = std::chrono::milliseconds(0);
    for (;;) {
        TransportChoice choice;
        {
            const GilReleased released;
            choice = ChooseTransport(options, factory);
        }
        if (!choice.stateBusy) return choice;
        if (Clock::now() >= until) {
            choice.error =
                "the simulator state file " + options->statePath +
                " is in use by another run, or by an adapter open in this one "
                "(waited " +
                Counted(std::chrono::duration_cast<std::chrono::seconds>(wait).count(), "second") +
                "): close that one first";
            return choice;
        }
        // The GIL is held again here, as the released block has ended. Taking the earlier time
        // keeps the last pause from running past the deadline.
        SleepUntil(std::min(until, Clock::now() + kStateRetry));
    }
}

void SaveAllAtExit() {
    StopTakingTheLock();
    // Declared before the lock guard, so the mutex is freed before the GIL is taken back. The
    // other way round, a thread holding the GIL and waiting in Unregister would deadlock with this
    // one.
    const GilReleased released;
    const std::lock_guard lock(registryMutex);
    for (Adapter* adapter : withStateFile) adapter->SaveStateNow();
}

}  // namespace

Adapter::Adapter(const py::object& simulate, const py::object& trace) {
    const std::optional<sim::SimOptions> options = SimulateArg(simulate);
    const py::object sink = TraceSink(trace);
    TransportChoice choice = Choose(options);
    if (!choice.error.empty()) RaiseFile(choice.error, options ? options->statePath : "");
    simulator_ = choice.simulator;
    // A step the servo refused is a failed step, as for the command line.
    link_ = std::make_unique<CServoUsb>(std::move(choice.transport), ServoRefusal::Failure);
    // The observer is set before Open, so packets sent while opening are traced too.
    if (!sink.is_none()) {
        trace_ = std::make_unique<PythonTrace>(sink);
        link_->SetObserver(trace_.get());
    }
    OpenResult opened;
    {
        const GilReleased released;
        opened = link_->Open();
    }
    if (!opened.opened) {
        const Explanation why = ExplainOpenFailure(opened.problem);
        RaiseAdapter(why.Line(), "open", why.detail);
    }
    // Listing comes last: a constructor that raises runs no destructor, and an earlier entry would
    // be left pointing at a dead object.
    if (!StatePath().empty()) {
        const std::lock_guard lock(registryMutex);
        withStateFile.push_back(this);
    }
}

Adapter::~Adapter() {
    // Close would do this too, but not when it returns early or when Hold raises, and the exit
    // hook must not find an adapter that is being destroyed.
    Unregister();
    try {
        Close();
    } catch (const Failure&) {
        // Nothing is left to tell it to.
    }
}

// A second call does nothing. The state is saved while the simulator still exists, then the link
// goes.
void Adapter::Close() {
    if (!link_) return;
    // Raises while the adapter is in use, before anything has been taken down.
    const Claim claim = Hold();
    Unregister();
    std::string problem;
    bool saved = true;
    {
        const GilReleased released;
        const std::lock_guard lock(life_);
        if (simulator_ && !simulator_->Options().statePath.empty())
            saved = simulator_->SaveState(&problem);
        link_->SetObserver(nullptr);
        link_.reset();
        simulator_ = nullptr;
    }
    // Left until the GIL is held again, because destroying the trace drops a reference to a Python
    // object. The link that pointed to it is already gone.
    trace_.reset();
    // Raised last, so the adapter is closed even when saving failed; calling close() again does
    // not retry the save.
    if (!saved) RaiseFile("Could not save the simulator's state: " + problem, "");
}

void Adapter::Unregister() {
    const std::lock_guard lock(registryMutex);
    withStateFile.erase(std::remove(withStateFile.begin(), withStateFile.end(), this),
                        withStateFile.end());
}

Adapter::Claim Adapter::Hold() {
    if (!link_) RaiseUsage("the adapter is closed");
    // Test and set are one atomic step: of two threads arriving together, one reads false and gets
    // the claim, the other reads true and raises instead of waiting. The flag then stays set for
    // its holder.
    if (busy_.exchange(true))
        RaiseUsage("the adapter is busy: a cycle or another thread is using it");
    return Claim(this);
}

std::string Adapter::StatePath() const {
    return simulator_ ? simulator_->Options().statePath : "";
}

void Adapter::SaveStateNow() {
    // Keeps Close from clearing simulator_ between the test and the save. After a close there is
    // nothing to save, and a failed save is not reported.
    const std::lock_guard lock(life_);
    if (simulator_) (void)simulator_->SaveState();
}

std::vector<std::string> OpenStateFiles() {
    const std::lock_guard lock(registryMutex);
    std::vector<std::string> paths;
    // A listed adapter still has its simulator, since Close unlists it before clearing the
    // pointer; StatePath therefore needs no life_ here.
    for (const Adapter* adapter : withStateFile) paths.push_back(adapter->StatePath());
    return paths;
}

namespace {

void CheckBusMode(const OpStatus& status) {
    if (!status.Ok()) RaiseFailed("The adapter refused bus mode", status);
}

int Ping(Adapter& adapter, const py::object& idArg) {
    // The broadcast ID is allowed, so a servo can be found without knowing its ID; the value
    // returned is the ID its reply carried.
    const auto id = static_cast<std::uint8_t>(WholeArg(idArg, "id", 0, BROADCAST_ID));
    struct Out {
        OpStatus bus;
        LinkResult reply;
    };
    const Out out = adapter.With([id](CServoUsb& link) {
        Out o{EnterBusMode(link), {}};
        // Without bus mode no ping is sent and the reply keeps its default. CheckBusMode raises
        // first in that case, so the default is never reported as a ping result.
        if (o.bus.Ok()) o.reply = link.Ping(id);
        return o;
    });
    CheckBusMode(out.bus);
    if (!out.reply.Ok())
        RaiseExchange("No Find Servo!", "ping on ID " + std::to_string(id), out.reply);
    return out.reply.replyId;
}

// `read ADDR COUNT --id ID`: bytes as the servo holds them, in its byte order.
py::bytes ReadRegisters(Adapter& adapter, const py::object& addressArg, const py::object& countArg,
                        const py::object& idArg) {
    const auto address = static_cast<std::uint8_t>(WholeArg(addressArg, "address", 0, 255));
    const auto count = static_cast<int>(WholeArg(countArg, "count", 1, kMaxParams));
    // Unlike Ping, the range stops one short of the broadcast ID: a read has to name one servo.
    const auto id = static_cast<std::uint8_t>(WholeArg(idArg, "id", 0, BROADCAST_ID - 1));
    struct Out {
        OpStatus bus;
        LinkResult reply;
        std::vector<std::uint8_t> bytes;
    };
    const Out out = adapter.With([&](CServoUsb& link) {
        // The buffer gets its full size beforehand, as Read is given no separate count.
        Out o{EnterBusMode(link), {}, std::vector<std::uint8_t>(static_cast<std::size_t>(count))};
        if (o.bus.Ok()) o.reply = link.Read(id, address, o.bytes);
        return o;
    });
    CheckBusMode(out.bus);
    if (!out.reply.Ok())
        RaiseExchange(kReadFail,
                      "read of " + Counted(count, "byte") + " at " + std::to_string(address),
                      out.reply);
    // The length is passed explicitly, so zero bytes are kept: a register pair 00 02 arrives as
    // two bytes, not as an empty value.
    return py::bytes(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size());
}

}  // namespace

AdapterClass BindAdapter(py::module_& m) {
    py::class_<HidDeviceSeen>(m, "Device", "A HID device with the adapter's USB IDs.")
        .def_readonly("path", &HidDeviceSeen::path)
        .def_readonly("manufacturer", &HidDeviceSeen::manufacturer)
        .def_readonly("product", &HidDeviceSeen::product)
        .def_readonly("serial", &HidDeviceSeen::serial)
        .def_readonly("opens", &HidDeviceSeen::opens)
        .def_readonly("open_problem", &HidDeviceSeen::openProblem)
        .def_readonly("could_be_adapter", &HidDeviceSeen::couldBeAdapter)
        .def("__repr__", [](const HidDeviceSeen& d) {
            return "<Device " + d.path + " \"" + d.manufacturer + "\" \"" + d.product + "\">";
        });

    AdapterClass adapter(m, "Adapter", "The adapter, real or simulated; open() makes one.");
    // __exit__ accepts whatever Python passes and returns None, so an exception raised inside a
    // with block carries on after the close.
    adapter.def_property_readonly("closed", &Adapter::Closed)
        .def_property_readonly("name", &Adapter::Name)
        .def("close", &Adapter::Close)
        .def("__enter__", [](const AdapterPtr& self) { return self; })
        .def("__exit__", [](Adapter& self, const py::args&) { self.Close(); })
        .def("ping", &Ping, py::arg("id") = BROADCAST_ID)
        .def("read", &ReadRegisters, py::arg("address"), py::arg("count"), py::kw_only(),
             py::arg("id"));

    m.def(
        "open",
        [](const py::object& simulate, const py::object& trace) {
            return std::make_shared<Adapter>(simulate, trace);
        },
        py::kw_only(), py::arg("simulate") = py::none(), py::arg("trace") = py::none(),
        "Opens the adapter: the real one, or with simulate the simulator (\"\" or True for its "
        "defaults, or its options: \"id=3,timing=low\").");
    m.def(
        "devices",
        [] {
            HidLook look;
            {
                const GilReleased released;
                look = LookForAdapters();
            }
            // A library that does not start raises, so an empty list does mean that no matching
            // device was seen.
            if (!look.libraryProblem.empty())
                RaiseAdapter(
                    "The HID library could not be started. It says: " + look.libraryProblem,
                    "start the HID library", look.libraryProblem);
            return look.devices;
        },
        "The HID devices with the adapter's USB IDs, as quandorctl doctor lists them; "
        "AdapterError when the HID library does not start.");

    // A simulator that a daemon thread still uses, or that nobody closed,
    // keeps in its state file what the calls reported done.
    py::module_::import("atexit").attr("register")(py::cpp_function(&SaveAllAtExit));
    return adapter;
}

}  // namespace quandor::python
