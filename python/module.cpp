// The quandor Python module: the servo operations of the command line as
// function calls. Every operation calls the core function that quandorctl's
// command calls; this file only turns arguments into the core's and its
// outcomes into Python values and exceptions.

#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "common/counted.h"
#include "common/utf8_path.h"
#include "firmware/firmware_loader.h"
#include "firmware/settings_keeping.h"
#include "firmware/upgrade.h"
#include "link/hidapi/hidapi_transport.h"
#include "link/packet.h"
#include "motion/cycle_run.h"
#include "motion/position_cycle.h"
#include "motion/position_io.h"
#include "motion/tick.h"
#include "ops/fail_messages.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"
#include "ops/program_servo.h"
#include "ops/pulse_signal.h"
#include "ops/restore_output.h"
#include "ops/settings_set.h"
#include "ops/settings_transfer.h"
#include "python/errors.h"
#include "sim/cycle_time.h"
#include "sim/sim_options.h"
#include "sim/simulated_adapter.h"
#include "table/parameter_file.h"
#include "table/settings_fields.h"
#include "transport/transport_choice.h"
#include "version.h"

namespace quandor::python {

namespace {

using Clock = std::chrono::steady_clock;

// A bootloader that asks for the same block again this often will not take
// it, as on the command line.
constexpr int kMaxAgainPerBlock = 16;

// Sleeps until the time, in slices short enough that Ctrl-C is seen at once:
// the GIL is released while it sleeps and taken for each look at the
// signals. Throws KeyboardInterrupt (error_already_set) when one came.
void SleepUntil(Clock::time_point until) {
    constexpr auto kSlice = std::chrono::milliseconds(20);
    for (;;) {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        const auto now = Clock::now();
        if (now >= until) return;
        py::gil_scoped_release release;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kSlice));
    }
}

// --trace: each packet to a callable as "> FF FF ...", "< FF FF ...", "! timeout".
class PythonTrace : public LinkObserver {
public:
    explicit PythonTrace(py::object sink) : sink_(std::move(sink)) {}
    void OnSent(std::span<const std::uint8_t> packet) override { Line("> " + HexBytes(packet)); }
    void OnReceived(std::span<const std::uint8_t> packet) override {
        Line("< " + HexBytes(packet));
    }
    void OnFailed(LinkError error) override { Line(std::string("! ") + Describe(error)); }

private:
    void Line(const std::string& text) {
        py::gil_scoped_acquire gil;
        try {
            sink_(text);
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

std::string FirmwareText(std::uint8_t version) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%02X", version);
    return text;
}

std::string PathText(const py::object& path) {
    return py::str(py::module_::import("os").attr("fspath")(path));
}

// ---------------------------------------------------------------- settings

struct Settings {
    ServoTable table = StartingTable();

    py::dict ToDict() const {
        py::dict out;
        for (const FieldRow& row : FieldRows())
            if (InSettingsBlock(row)) out[row.name] = FieldValue(table, row);
        return out;
    }
    int Get(const std::string& name) const {
        const FieldRow* row = SettingByName(name);
        if (!row) throw py::attribute_error("no setting named " + name);
        return FieldValue(table, *row);
    }
    void Save(const py::object& pathLike) const {
        const std::string path = PathText(pathLike);
        FileResult saved;
        {
            py::gil_scoped_release release;
            saved = SaveParameterFile(PathFromUtf8(path), table);
        }
        if (!saved.Ok()) RaiseFileProblem(saved, path, nullptr, nullptr);
    }
    static Settings Load(const py::object& pathLike) {
        const std::string path = PathText(pathLike);
        ReadFileResult read;
        {
            py::gil_scoped_release release;
            read = ReadParameterFile(PathFromUtf8(path));
        }
        if (!read.Ok()) RaiseFileProblem(read, path, nullptr, nullptr);
        Settings s;
        DecodeSettings(read.bytes, s.table, kSettingsBlock);
        return s;
    }
};

// What a write or a set changed on the way: a field the page's rules made
// differ from what was given (the file's value, the value asked for) or, for
// a field another one dragged along, from what the servo held.
struct Change {
    std::string name;
    std::string source;  // "file", "asked" or "servo"
    long given;
    int sent;
};

// A field on which the servo and a file differ.
struct Difference {
    std::string name;
    int servo;
    int file;
};

struct Firmware {
    std::string path;
    FirmwareImage image;
    std::string Type() const { return image.fileType == kFileTypeBin ? "bin" : "hex"; }
};

Firmware LoadFirmwareFile(const py::object& pathLike) {
    const std::string path = PathText(pathLike);
    LoadResult r;
    {
        py::gil_scoped_release release;
        r = LoadFirmware(PathFromUtf8(path));
    }
    if (!r.Ok())
        RaiseFile(std::string(MessageFor(r.error)) + " (" +
                      (r.detail.empty() ? path : path + ": " + r.detail) + ")",
                  path);
    return {path, r.image};
}

struct Status {
    int position;
    int speed;
    int load;
};

struct Reading {
    double time;  // seconds since the watch began
    int position;
    int speed;
    int load;
};

struct ReversalFigures {
    int number;
    std::string side;  // "minimum" or "maximum"
    int limit;
    std::int64_t ticks;
    std::int64_t ms;
    bool timed;  // a full traverse with figures; the first is from where the servo stood
    double secPer60;
    int rpm;
};

struct FlashResult {
    int accepted;
    int resends;
    std::string firmware;  // what the servo runs now
    std::optional<std::string> backup;
    bool restored;
};

// ------------------------------------------------------------------ adapter

class Adapter {
public:
    Adapter(const py::object& simulate, const py::object& trace) {
        std::optional<sim::SimOptions> options;
        if (!simulate.is_none() &&
            !(py::isinstance<py::bool_>(simulate) && !simulate.cast<bool>())) {
            const std::string text =
                py::isinstance<py::bool_>(simulate) ? "" : simulate.cast<std::string>();
            auto parsed = sim::ParseSimOptions(text);
            if (const auto* problem = std::get_if<std::string>(&parsed))
                RaiseUsage("simulate: " + *problem);
            options = std::get<sim::SimOptions>(parsed);
        }
        TransportChoice choice;
        {
            py::gil_scoped_release release;
            choice = ChooseTransport(options, [] { return std::make_unique<HidapiTransport>(); });
        }
        if (!choice.error.empty()) RaiseFile(choice.error, options ? options->statePath : "");
        simulator_ = choice.simulator;
        // A step the servo refused is a failed step, as for the command line.
        link_ = std::make_unique<CServoUsb>(std::move(choice.transport), ServoRefusal::Failure);
        if (!trace.is_none()) {
            py::object sink = trace;
            if (py::isinstance<py::bool_>(trace)) {
                sink = trace.cast<bool>() ? py::module_::import("sys").attr("stderr").attr("write")
                                          : py::none();
                if (!sink.is_none()) {
                    py::object write = sink;
                    sink =
                        py::cpp_function([write](const std::string& line) { write(line + "\n"); });
                }
            }
            if (!sink.is_none()) {
                trace_ = std::make_unique<PythonTrace>(sink);
                link_->SetObserver(trace_.get());
            }
        }
        OpenResult opened;
        {
            py::gil_scoped_release release;
            opened = link_->Open();
        }
        if (!opened.opened) {
            const Explanation why = ExplainOpenFailure(opened.problem);
            RaiseAdapter(why.Line(), "open", why.detail);
        }
    }

    ~Adapter() {
        try {
            py::gil_scoped_acquire gil;
            Close();
        } catch (...) {
        }
    }

    // Saves the simulator's state file when it has one.
    void Close() {
        if (!link_) return;
        std::string problem;
        bool saved = true;
        {
            const std::unique_lock lock(busy_, std::try_to_lock);
            if (!lock.owns_lock())
                RaiseUsage("the adapter is busy: end the cycle before closing it");
            py::gil_scoped_release release;
            if (simulator_ && !simulator_->Options().statePath.empty())
                saved = simulator_->SaveState(&problem);
            link_->SetObserver(nullptr);
            link_.reset();
            simulator_ = nullptr;
        }
        trace_.reset();
        if (!saved) RaiseFile("Could not save the simulator's state: " + problem, "");
    }

    bool Closed() const { return !link_; }
    std::string Name() const { return link_ ? link_->AdapterName() : ""; }

    // Runs work on the link, the GIL released and the adapter held. One call
    // at a time: a second one while a cycle runs is refused, not queued.
    template <typename Work>
    auto With(Work&& work) {
        if (!link_) RaiseUsage("the adapter is closed");
        std::unique_lock lock(busy_, std::try_to_lock);
        if (!lock.owns_lock())
            RaiseUsage("the adapter is busy: a cycle or another thread is using it");
        py::gil_scoped_release release;
        return work(*link_);
    }
    std::unique_lock<std::mutex> Hold() {
        if (!link_) RaiseUsage("the adapter is closed");
        std::unique_lock lock(busy_, std::try_to_lock);
        if (!lock.owns_lock())
            RaiseUsage("the adapter is busy: a cycle or another thread is using it");
        return lock;
    }
    CServoUsb& Link() { return *link_; }
    sim::SimulatedAdapter* Simulator() { return simulator_; }

private:
    std::mutex busy_;
    std::unique_ptr<PythonTrace> trace_;
    std::unique_ptr<CServoUsb> link_;
    sim::SimulatedAdapter* simulator_ = nullptr;
};

using AdapterPtr = std::shared_ptr<Adapter>;

void CheckBusMode(const OpStatus& status) {
    if (!status.Ok()) RaiseFailed("The adapter refused bus mode", status);
}

int Ping(Adapter& adapter, int id) {
    if (id < 0 || id > BROADCAST_ID)
        RaiseUsage("id " + std::to_string(id) + " is not a servo ID (0..254)");
    struct Out {
        OpStatus bus;
        LinkResult reply;
    };
    const Out out = adapter.With([id](CServoUsb& link) {
        Out o{EnterBusMode(link), {}};
        if (o.bus.Ok()) o.reply = link.Ping(static_cast<std::uint8_t>(id));
        return o;
    });
    CheckBusMode(out.bus);
    if (!out.reply.Ok())
        RaiseExchange("No Find Servo!", "ping on ID " + std::to_string(id), out.reply);
    return out.reply.replyId;
}

// `read ADDR COUNT --id ID`: bytes as the servo holds them, in its byte order.
py::bytes ReadRegisters(Adapter& adapter, int address, int count, int id) {
    if (address < 0 || address > 255)
        RaiseUsage("address " + std::to_string(address) + " is outside 0..255");
    if (count < 1 || count > static_cast<int>(kMaxParams))
        RaiseUsage("count " + std::to_string(count) + " is outside 1.." +
                   std::to_string(kMaxParams));
    if (id < 0 || id >= BROADCAST_ID)
        RaiseUsage("id " + std::to_string(id) + " is not a servo ID (0..253)");
    struct Out {
        OpStatus bus;
        LinkResult reply;
        std::vector<std::uint8_t> bytes;
    };
    const Out out = adapter.With([&](CServoUsb& link) {
        Out o{EnterBusMode(link), {}, std::vector<std::uint8_t>(static_cast<std::size_t>(count))};
        if (o.bus.Ok())
            o.reply = link.Read(static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(address),
                                o.bytes);
        return o;
    });
    CheckBusMode(out.bus);
    if (!out.reply.Ok())
        RaiseExchange(kReadFail,
                      "read of " + Counted(count, "byte") + " at " + std::to_string(address),
                      out.reply);
    return py::bytes(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size());
}

// ------------------------------------------------------------------- servo

class Servo {
public:
    Servo(AdapterPtr adapter, const ServoTable& table)
        : adapter_(std::move(adapter)), table_(table) {}

    int Id() const { return table_[reg::ServoId]; }
    std::string FirmwareVersion() const { return FirmwareText(table_[reg::FirmwareVersion]); }
    std::string ByteOrder() const { return table_.ServoHighByteFirst() ? "big" : "little"; }
    std::string Scheme() const { return Describe(PulseSchemeFor(table_[reg::FirmwareVersion])); }
    std::string Gains() const { return Describe(GainLabellingFor(table_[reg::FirmwareVersion])); }
    py::object Family() const {
        const int family = VersionFamily(table_[reg::FirmwareVersion]);
        if (family == 0) return py::none();
        return py::int_(family);
    }

    Settings ReadAll() {
        struct Out {
            Identification found;
            ReadSettingsResult read;
            ServoTable table = StartingTable();
        };
        const Out out = adapter_->With([](CServoUsb& link) {
            Out o;
            o.found = IdentifyServo(link, o.table, IdentifyMode::Program);
            if (o.found.result == IdentifyResult::Ok) o.read = ReadSettings(link, o.table);
            return o;
        });
        if (out.found.result != IdentifyResult::Ok) RaiseIdentify(out.found, out.table);
        if (!out.read.status.Ok()) RaiseFailed(kReadFail, out.read.status);
        table_ = out.table;
        Settings s;
        s.table = out.read.asRead;
        return s;
    }

    py::list WriteAll(const py::object& settingsOrPath) {
        ParameterBytes bytes{};
        std::string name = "the settings";
        if (py::isinstance<Settings>(settingsOrPath)) {
            bytes = EncodeSettings(settingsOrPath.cast<const Settings&>().table);
        } else {
            name = PathText(settingsOrPath);
            ReadFileResult read;
            {
                py::gil_scoped_release release;
                read = ReadParameterFile(PathFromUtf8(name));
            }
            if (!read.Ok()) RaiseFileProblem(read, name, nullptr, nullptr);
            bytes = read.bytes;
        }
        const ProgramResult r =
            adapter_->With([&bytes](CServoUsb& link) { return ProgramFromFile(link, bytes); });
        using Stage = ProgramResult::Stage;
        switch (r.stage) {
            case Stage::Identify:
                RaiseIdentify(r.identify, r.table);
            case Stage::File:
                RaiseFileProblem(r.file, name, &r.table, &bytes);
            case Stage::Carry:
                RaiseAdapter("the pulse end points cannot be carried over", "", "");
            case Stage::Write:
                RaiseFailed(kWriteFail, r.write.status);
            case Stage::ReadBack:
                RaiseFailed(kReadFail, r.readBack.status);
            case Stage::Mismatch: {
                std::string fields;
                for (const FieldDifference& d : r.differences)
                    fields += (fields.empty() ? "" : ", ") + d.Label() + " written " +
                              std::to_string(d.left) + ", held " + std::to_string(d.right);
                RaiseAdapter("The servo does not hold what was written. (" + fields + ")",
                             "read-back", fields);
            }
            case Stage::Done:
                break;
        }
        table_ = r.table;
        py::list changes;
        for (const FieldDifference& d : r.file.adjusted)
            changes.append(Change{d.Label(), "file", d.left, d.right});
        return changes;
    }

    py::list Set(const py::kwargs& fields) {
        std::vector<Assignment> assignments;
        for (const auto& [key, value] : fields) {
            const std::string text =
                py::str(key).cast<std::string>() + "=" + py::str(value).cast<std::string>();
            std::string problem;
            const auto a = ParseAssignment(text, problem);
            if (!a) RaiseUsage(problem + "; nothing was sent");
            assignments.push_back(*a);
        }
        if (assignments.empty()) RaiseUsage("set() needs at least one NAME=VALUE");
        if (const auto crossed = CrossedAngleLimits(assignments, nullptr))
            RaiseUsage(*crossed + "; nothing was sent");
        const SetSettingsResult r = adapter_->With(
            [&assignments](CServoUsb& link) { return SetSettings(link, assignments); });
        using Stage = SetSettingsResult::Stage;
        switch (r.stage) {
            case Stage::Identify:
                RaiseIdentify(r.identify, r.servo);
            case Stage::Read:
                RaiseFailed(kReadFail, r.read.status);
            case Stage::Refused:
                RaiseUsage(r.refusal + "; nothing was written");
            case Stage::Send:
                RaiseFailed(kWriteFail, r.sends.back().status);
            case Stage::Done:
                break;
        }
        table_ = r.sent;
        py::list changes;
        for (const SettingChange& c : r.changes)
            changes.append(Change{c.name, c.asked ? "asked" : "servo", c.from, c.sent});
        return changes;
    }

    py::list Diff(const py::object& pathLike, bool check) {
        const std::string path = PathText(pathLike);
        ReadFileResult read;
        {
            py::gil_scoped_release release;
            read = ReadParameterFile(PathFromUtf8(path));
        }
        if (!read.Ok()) RaiseFileProblem(read, path, nullptr, nullptr);
        const FileComparison r =
            adapter_->With([&read](CServoUsb& link) { return CompareWithFile(link, read.bytes); });
        using Stage = FileComparison::Stage;
        switch (r.stage) {
            case Stage::Identify:
                RaiseIdentify(r.identify, r.table);
            case Stage::File:
                RaiseFileProblem(r.file, path, &r.table, &read.bytes);
            case Stage::Read:
                RaiseFailed(kReadFail, r.read.status);
            case Stage::Done:
                break;
        }
        py::list differences;
        for (const FieldDifference& d : r.differences)
            differences.append(Difference{d.Label(), d.left, d.right});
        if (check && !r.differences.empty())
            RaiseDiffer("the servo's settings differ from what writing " + path + " sends: " +
                            Counted(static_cast<long long>(r.differences.size()), "field"),
                        differences);
        return differences;
    }

    // Takes the servo for the position page, as `position goal` and
    // `position torque` do, then runs work.
    template <typename Work>
    void OnPositionPage(std::int16_t goal, Work&& work, const char* message, const char* step) {
        struct Out {
            Identification found;
            ServoTable table = StartingTable();
            LinkResult result;
        };
        const Out out = adapter_->With([&](CServoUsb& link) {
            Out o;
            // Entering the page sends the image's goal.
            o.table.Set16(reg::GoalPosition, goal);
            o.found = IdentifyServo(link, o.table, IdentifyMode::Position);
            if (o.found.result == IdentifyResult::Ok) o.result = work(link, o.table);
            return o;
        });
        if (out.found.result != IdentifyResult::Ok) RaiseIdentify(out.found, out.table);
        if (!out.result.Ok()) RaiseExchange(message, step, out.result);
        table_ = out.table;
    }

    void Goal(int position) {
        if (position < kMinPosition || position > kMaxPosition)
            RaiseUsage("goal " + std::to_string(position) + " is outside " +
                       std::to_string(kMinPosition) + ".." + std::to_string(kMaxPosition));
        const auto goal = static_cast<std::int16_t>(position);
        OnPositionPage(
            goal,
            [goal](CServoUsb& link, ServoTable& table) { return WriteGoal(link, table, goal); },
            "Write Servo Fail", "write of GoalPosition");
    }

    void Torque(bool on) {
        OnPositionPage(
            static_cast<std::int16_t>(StartingTable().Get16(reg::GoalPosition)),
            [on](CServoUsb& link, ServoTable& table) { return SetTorque(link, table, on); },
            kWriteFail, "write of TorqueEnable");
    }

    // Bus mode and the servo's byte order (addresses 0..2), as a watch
    // begins: nothing is written.
    ServoTable WatchTable() {
        struct Out {
            OpStatus bus;
            LinkResult read;
            ServoTable table = StartingTable();
        };
        const std::uint8_t id = table_[reg::ServoId];
        Out out = adapter_->With([id](CServoUsb& link) {
            Out o;
            o.bus = EnterBusMode(link);
            o.table[reg::ServoId] = id;
            if (o.bus.Ok()) o.read = link.Read(id, 0, std::span(o.table.data(), 3));
            return o;
        });
        CheckBusMode(out.bus);
        if (!out.read.Ok()) RaiseExchange(kReadFail, "read of addresses 0..2", out.read);
        return out.table;
    }

    Status ReadStatus(ServoTable& table) {
        const LinkResult got =
            adapter_->With([&table](CServoUsb& link) { return ReadLiveStatus(link, table); });
        if (!got.Ok()) RaiseExchange(kReadFail, "read of the live status", got);
        const LiveStatus s = StatusOf(table);
        return {s.position, s.speed, s.torque};
    }

    Status CurrentStatus() {
        ServoTable table = WatchTable();
        return ReadStatus(table);
    }

    AdapterPtr adapter_;
    ServoTable table_;
};

Servo Identify(const AdapterPtr& adapter, const std::string& page) {
    if (page != "program" && page != "position")
        RaiseUsage("for_ is 'program' or 'position', not '" + page + "'");
    const IdentifyMode mode = page == "position" ? IdentifyMode::Position : IdentifyMode::Program;
    struct Out {
        Identification found;
        ServoTable table = StartingTable();
    };
    const Out out = adapter->With([mode](CServoUsb& link) {
        Out o;
        o.found = IdentifyServo(link, o.table, mode);
        return o;
    });
    if (out.found.result != IdentifyResult::Ok) RaiseIdentify(out.found, out.table);
    return Servo(adapter, out.table);
}

// ----------------------------------------------------------------- monitor

class Monitor {
public:
    Monitor(Servo& servo, double seconds, int intervalMs) : servo_(servo) {
        if (seconds < 0 || seconds > 86400) RaiseUsage("seconds is outside 0..86400");
        if (intervalMs < 1 || intervalMs > 60000) RaiseUsage("interval_ms is outside 1..60000");
        seconds_ = seconds;
        interval_ = std::chrono::milliseconds(intervalMs);
    }

    Reading Next() {
        if (!started_) {
            table_ = servo_.WatchTable();
            start_ = next_ = Clock::now();
            end_ = start_ + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(seconds_));
            started_ = true;
        } else {
            // A read that overran skips the readings it missed instead of
            // catching up in a burst.
            const auto now = Clock::now();
            do next_ += interval_;
            while (next_ <= now);
            SleepUntil(seconds_ == 0 ? next_ : std::min(next_, end_));
        }
        if (seconds_ != 0 && Clock::now() >= end_) throw py::stop_iteration();
        const Status s = servo_.ReadStatus(table_);
        const double t = std::chrono::duration<double>(Clock::now() - start_).count();
        return {t, s.position, s.speed, s.load};
    }

private:
    Servo& servo_;
    double seconds_ = 10;
    Clock::duration interval_{};
    bool started_ = false;
    ServoTable table_;
    Clock::time_point start_, next_, end_;
};

// ------------------------------------------------------------------- cycle

// The position cycle runs on a thread of its own, as in the program; each
// reversal is handed to the iterator, which waits for it with the GIL
// released.
class Cycle {
public:
    Cycle(Servo& servo, int count) : servo_(servo), count_(count) {
        if (count < 0 || count > 1000000) RaiseUsage("count is outside 0..1000000");
    }
    ~Cycle() {
        py::gil_scoped_release release;
        Stop();
    }

    ReversalFigures Next() {
        if (!thread_.joinable() && !done_) Start();
        for (;;) {
            {
                py::gil_scoped_release release;
                std::unique_lock lock(mutex_);
                ready_.wait_for(lock, std::chrono::milliseconds(20),
                                [this] { return !queue_.empty() || done_; });
                if (!queue_.empty()) {
                    ReversalFigures r = queue_.front();
                    queue_.pop_front();
                    return r;
                }
            }
            if (done_) break;
            if (PyErr_CheckSignals() != 0) {
                // Ctrl-C: the run ends at its next tick, the servo left where it is.
                {
                    py::gil_scoped_release release;
                    Stop();
                }
                lock_ = {};
                throw py::error_already_set();
            }
        }
        {
            py::gil_scoped_release release;
            Stop();
        }
        lock_ = {};
        switch (result_.end) {
            case CycleEnd::Stopped:
                break;
            case CycleEnd::Finished:
                if (stall_)
                    RaiseAdapter(
                        Describe(*stall_) + ": it is blocked, or the limit lies beyond its reach",
                        "cycle", Describe(*stall_));
                break;
            case CycleEnd::StartFailed:
                RaiseExchange(MessageFor(result_.start.result), StepOf(result_.start.result),
                              result_.start.link);
            case CycleEnd::TickFailed:
                RaiseExchange(MessageFor(result_.failure.outcome), result_.failure.failedStep,
                              result_.failure.link);
        }
        throw py::stop_iteration();
    }

    void Close() {
        {
            py::gil_scoped_release release;
            Stop();
        }
        lock_ = {};
    }

private:
    void Start() {
        table_ = StartingTable();
        Adapter& adapter = *servo_.adapter_;
        lock_ = adapter.Hold();
        // Taken for the position page first, as `position cycle` does.
        const Identification found = [&] {
            py::gil_scoped_release release;
            return IdentifyServo(adapter.Link(), table_, IdentifyMode::Position);
        }();
        if (found.result != IdentifyResult::Ok) {
            lock_ = {};
            done_ = true;
            RaiseIdentify(found, table_);
        }
        hooks_.onStarted = [this](const AngleLimits& limits) { limits_ = limits; };
        hooks_.onTick = [this](const CycleTick& tick, int) {
            if (tick.stall) {
                stall_ = tick.stall;
                return false;
            }
            for (int i = 0; i < tick.reversalCount; ++i) {
                const Reversal& r = tick.reversals[static_cast<std::size_t>(i)];
                ReversalFigures f{++number_,
                                  r.atMinimum ? "minimum" : "maximum",
                                  r.atMinimum ? limits_.minimum : limits_.maximum,
                                  r.ticks,
                                  r.ticks * kTickMs,
                                  r.fullTraverse && r.figuresMeasured,
                                  r.fullTraverse && r.figuresMeasured ? tick.figures.secPer60 : 0.0,
                                  r.fullTraverse && r.figuresMeasured ? tick.figures.rpm : 0};
                {
                    const std::lock_guard lock(mutex_);
                    queue_.push_back(f);
                }
                ready_.notify_one();
                if (count_ > 0 && number_ >= count_) return false;
            }
            return true;
        };
        sim::KeepSimulatorTime(adapter.Simulator(), hooks_.clock);
        thread_ = std::jthread([this](std::stop_token stop) {
            result_ = RunCycle(servo_.adapter_->Link(), table_, cycle_, stop, hooks_);
            {
                const std::lock_guard lock(mutex_);
                done_ = true;
            }
            ready_.notify_one();
        });
    }

    void Stop() {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }

    Servo& servo_;
    int count_;
    std::unique_lock<std::mutex> lock_;
    ServoTable table_;
    PositionCycle cycle_;
    CycleRunHooks hooks_;
    AngleLimits limits_;
    int number_ = 0;
    std::optional<Stall> stall_;
    CycleRunResult result_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ReversalFigures> queue_;
    std::atomic<bool> done_ = false;
    std::jthread thread_;
};

// ------------------------------------------------------------------- flash

// Waits between looks for a servo restarting on its new firmware; false when
// Ctrl-C came.
bool PauseForSignals(std::atomic<bool>& interrupted, Clock::duration pause) {
    const auto until = Clock::now() + pause;
    while (Clock::now() < until) {
        {
            py::gil_scoped_acquire gil;
            if (PyErr_CheckSignals() != 0) {
                PyErr_Clear();
                interrupted = true;
            }
        }
        if (interrupted) return false;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
    }
    return true;
}

std::string UpgradeText(const UpgradeResult& r) {
    const std::string taken =
        Counted(r.accepted, "block") + (r.accepted == 1 ? " was taken" : " were taken");
    switch (r.outcome) {
        case UpgradeOutcome::NoBusMode:
            return Describe(*r.failedStep) + ": " + Describe(r.link);
        case UpgradeOutcome::NoServo:
            return "ping on the bootloader's ID 1: " + Describe(r.link);
        case UpgradeOutcome::NoBootloader:
            return "the bootloader's start byte: " + Describe(r.link);
        case UpgradeOutcome::BlockFailed:
            return "block " + std::to_string(r.failedBlock) + ": " + Describe(r.link) + "; " +
                   taken;
        case UpgradeOutcome::AskedTooOften:
            return "block " + std::to_string(r.failedBlock) + " asked for again " +
                   std::to_string(kMaxAgainPerBlock) + " times";
        case UpgradeOutcome::Cancelled:
            return taken;
        default:
            return "";
    }
}

FlashResult Flash(Adapter& adapter, const py::object& imageOrPath, bool keepSettings,
                  const py::object& backup, bool force, const py::object& progress) {
    const Firmware firmware = py::isinstance<Firmware>(imageOrPath) ? imageOrPath.cast<Firmware>()
                                                                    : LoadFirmwareFile(imageOrPath);
    if (!keepSettings && !backup.is_none()) RaiseUsage("backup goes with keep_settings=True");
    BackupTarget target{firmware.path, backup.is_none() ? "" : PathText(backup), force};

    auto lock = adapter.Hold();
    CServoUsb& link = adapter.Link();
    std::atomic<bool> interrupted = false;
    const Pause pause = [&interrupted](Clock::duration d) {
        return PauseForSignals(interrupted, d);
    };

    std::optional<std::string> backupPath;
    ServoTable kept;
    if (keepSettings) {
        const SettingsRead read = [&] {
            py::gil_scoped_release release;
            return ReadSettingsToKeep(link);
        }();
        if (!read.found.status.Ok()) {
            const std::string detail =
                Describe(read.found.status) + (read.bootloaderOnly
                                                   ? std::string("; ") + kBootloaderOnly +
                                                         ": its settings cannot be read, so "
                                                         "keep_settings cannot keep them"
                                                   : "");
            RaiseAdapter("No Find Servo! (" + detail + "): nothing was upgraded",
                         read.found.status.failed ? Describe(*read.found.status.failed) : "",
                         detail);
        }
        if (!read.read.status.Ok())
            RaiseFailed("Read Servo Fail!: nothing was upgraded", read.read.status);
        std::filesystem::path path;
        const FileResult saved = [&] {
            py::gil_scoped_release release;
            return SaveSettingsBackup(target, read.found.id, read.read.asRead, path);
        }();
        if (!saved.Ok()) RaiseFileProblem(saved, Utf8FromPath(path), nullptr, nullptr);
        backupPath = Utf8FromPath(path);
        kept = read.read.asRead;
    }

    std::optional<py::error_already_set> callbackError;
    bool cancelledByCallback = false;
    UpgradeLimits limits;
    limits.maxAgainPerBlock = kMaxAgainPerBlock;
    UpgradeResult r;
    FirmwareCheck check;
    std::optional<RestoreResult> restored;
    OpStatus signalOff;
    {
        py::gil_scoped_release release;
        r = RunUpgrade(
            link, firmware.image,
            [&](const UpgradeProgress& p) {
                py::gil_scoped_acquire gil;
                if (PyErr_CheckSignals() != 0) {
                    PyErr_Clear();
                    interrupted = true;
                }
                if (interrupted || callbackError || cancelledByCallback) return false;
                if (p.stage != UpgradeProgress::Accepted || progress.is_none()) return true;
                try {
                    const py::object answer = progress(p.block, p.blockCount);
                    // None (no return) goes on; a false value cancels.
                    if (!answer.is_none() && PyObject_IsTrue(answer.ptr()) == 0)
                        cancelledByCallback = true;
                } catch (py::error_already_set& e) {
                    callbackError = std::move(e);
                }
                return !cancelledByCallback && !callbackError;
            },
            limits);
        // A servo that took every block is asked what it runs now: an upgrade
        // that did not take is no success.
        if (r.outcome == UpgradeOutcome::Done) {
            check = CheckFirmwareAfterUpgrade(link, pause);
            if (check.Ok() && keepSettings) restored = RestoreKeptSettings(link, kept, pause);
        }
        // Back to pulse mode with the output off: the servo restarts on its
        // new firmware and should not be driven until someone asks for it.
        SignalState off;
        off.outputOn = false;
        signalOff = ResumeSignal(link, off);
    }
    lock.unlock();

    const std::string keptText = backupPath ? "; settings kept in " + *backupPath : "";
    if (callbackError) throw std::move(*callbackError);
    if (interrupted) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    if (r.outcome != UpgradeOutcome::Done) {
        const std::string why = UpgradeText(r);
        const std::string message =
            std::string(MessageFor(r.outcome)) + (why.empty() ? "" : " (" + why + ")") + keptText;
        if (r.outcome == UpgradeOutcome::Cancelled)
            RaiseCancelled(message, "block " + std::to_string(r.accepted + 1));
        RaiseAdapter(message, r.failedStep ? Describe(*r.failedStep) : "upgrade", why);
    }
    if (!check.found.status.Ok())
        RaiseAdapter(check.bootloaderOnly
                         ? "The upgrade did not take: after its last block the servo still answers "
                           "only as its bootloader. Upgrade it again." +
                               keptText
                         : "No Find Servo! after the upgrade (" + Describe(check.found.status) +
                               "): no servo answered" + keptText,
                     "ping after the upgrade", Describe(check.found.status));
    if (!check.read.Ok())
        RaiseExchange(("servo answers after the upgrade, but its firmware version could not be "
                       "read" +
                       keptText)
                          .c_str(),
                      "read of addresses 0..2", check.read);
    if (restored && !restored->Ok()) {
        const ProgramResult& p = restored->program;
        if (!restored->found)
            RaiseAdapter("No Find Servo! after the upgrade" + keptText, "ping", "");
        using Stage = ProgramResult::Stage;
        if (p.stage == Stage::File) RaiseFile(p.file.message + keptText, *backupPath);
        if (p.stage == Stage::Carry) {
            const FieldRow* field = FindField(p.refused->address);
            RaiseAdapter(std::string(field ? field->name : "?") +
                             " cannot be carried over to firmware " +
                             FirmwareText(p.table[reg::FirmwareVersion]) + keptText,
                         "carry", "");
        }
        if (p.stage == Stage::Identify) RaiseIdentify(p.identify, p.table);
        if (p.stage == Stage::Write) RaiseFailed((kWriteFail + keptText).c_str(), p.write.status);
        if (p.stage == Stage::ReadBack)
            RaiseFailed((kReadFail + keptText).c_str(), p.readBack.status);
        RaiseAdapter("The servo does not hold what was written." + keptText, "read-back", "");
    }
    if (!signalOff.Ok()) RaiseFailed("The adapter refused the return to pulse mode", signalOff);
    return {r.accepted, r.resends, FirmwareText(check.version), backupPath, restored.has_value()};
}

// ------------------------------------------------------------------- pulse

py::dict Pulse(Adapter& adapter, int width, int period, int adjust) {
    if (width < 0 || width > 65535)
        RaiseUsage("width " + std::to_string(width) + " is outside 0..65535");
    if (period < 0 || period > 65535)
        RaiseUsage("period " + std::to_string(period) + " is outside 0..65535");
    if (adjust < -255 || adjust > 255)
        RaiseUsage("adjust " + std::to_string(adjust) + " is outside -255..255");
    SignalState signal;
    signal.width = static_cast<std::uint16_t>(ClampPulseWidth(width));
    signal.period = static_cast<std::uint16_t>(ClampPeriod(period));
    signal.adjust = static_cast<std::uint8_t>(adjust & 0xFF);
    const OpStatus sent =
        adapter.With([&signal](CServoUsb& link) { return ResumeSignal(link, signal); });
    if (!sent.Ok()) RaiseFailed("The adapter refused the test signal", sent);
    py::dict out;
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

}  // namespace quandor::python

using namespace quandor;
using namespace quandor::python;

PYBIND11_MODULE(quandor, m) {
    m.doc() = "Program and test digital servos through the Quandor adapter, or its simulator.";
    m.attr("__version__") = quandor::kVersion;
    DefineErrors(m);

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

    py::class_<Settings>(m, "Settings", "A servo's settings (addresses 0..49) by name.")
        .def(py::init<>())
        .def("to_dict", &Settings::ToDict)
        .def("save", &Settings::Save, py::arg("path"))
        .def_static("load", &Settings::Load, py::arg("path"))
        .def("__getattr__", &Settings::Get)
        .def("__getitem__", &Settings::Get)
        .def("__eq__",
             [](const Settings& a, const Settings& b) {
                 return EncodeSettings(a.table) == EncodeSettings(b.table);
             })
        .def("__repr__", [](const Settings& s) {
            return "<Settings firmware " + FirmwareText(s.table[reg::FirmwareVersion]) + ", ID " +
                   std::to_string(s.table[reg::ServoId]) + ">";
        });

    py::class_<Change>(m, "Change", "A field the page's rules changed on the way to the servo.")
        .def_readonly("name", &Change::name)
        .def_readonly("source", &Change::source)
        .def_readonly("given", &Change::given)
        .def_readonly("sent", &Change::sent)
        .def("__repr__", [](const Change& c) {
            return "<Change " + c.name + ": " + c.source + " " + std::to_string(c.given) +
                   ", sent " + std::to_string(c.sent) + ">";
        });

    py::class_<Difference>(m, "Difference", "A field on which the servo and a file differ.")
        .def_readonly("name", &Difference::name)
        .def_readonly("servo", &Difference::servo)
        .def_readonly("file", &Difference::file)
        .def("__repr__", [](const Difference& d) {
            return "<Difference " + d.name + ": servo " + std::to_string(d.servo) + ", file " +
                   std::to_string(d.file) + ">";
        });

    py::class_<Firmware>(m, "Firmware", "A firmware file, loaded and checked.")
        .def_readonly("path", &Firmware::path)
        .def_property_readonly("type", &Firmware::Type)
        .def_property_readonly("length", [](const Firmware& f) { return f.image.length; })
        .def_property_readonly("blocks", [](const Firmware& f) { return f.image.blockCount; })
        .def("__repr__", [](const Firmware& f) {
            return "<Firmware " + f.path + ": " + f.Type() + ", " + std::to_string(f.image.length) +
                   " bytes, " + std::to_string(f.image.blockCount) + " blocks>";
        });

    py::class_<Status>(m, "Status", "The servo's live position, speed and load.")
        .def_readonly("position", &Status::position)
        .def_readonly("speed", &Status::speed)
        .def_readonly("load", &Status::load)
        .def("__repr__", [](const Status& s) {
            return "<Status position " + std::to_string(s.position) + ", speed " +
                   std::to_string(s.speed) + ", load " + std::to_string(s.load) + ">";
        });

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

    py::class_<ReversalFigures>(m, "Reversal", "One reversal of the position cycle.")
        .def_readonly("number", &ReversalFigures::number)
        .def_readonly("side", &ReversalFigures::side)
        .def_readonly("limit", &ReversalFigures::limit)
        .def_readonly("ticks", &ReversalFigures::ticks)
        .def_readonly("ms", &ReversalFigures::ms)
        .def_readonly("timed", &ReversalFigures::timed)
        .def_readonly("sec_per_60", &ReversalFigures::secPer60)
        .def_readonly("rpm", &ReversalFigures::rpm)
        .def("__repr__", [](const ReversalFigures& r) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "<Reversal %d at %s %d after %lld ticks: S/60 %.2f, rpm %d%s>", r.number,
                          r.side.c_str(), r.limit, static_cast<long long>(r.ticks), r.secPer60,
                          r.rpm, r.timed ? "" : " (not timed)");
            return std::string(text);
        });

    py::class_<FlashResult>(m, "FlashResult", "What a completed upgrade did.")
        .def_readonly("accepted", &FlashResult::accepted)
        .def_readonly("resends", &FlashResult::resends)
        .def_readonly("firmware", &FlashResult::firmware)
        .def_readonly("backup", &FlashResult::backup)
        .def_readonly("restored", &FlashResult::restored);

    py::class_<Monitor>(m, "Monitor", "Readings at a steady pace; iterate over it.")
        .def("__iter__", [](Monitor& self) -> Monitor& { return self; })
        .def("__next__", &Monitor::Next);

    py::class_<Cycle>(m, "Cycle", "The position cycle's reversals; iterate over it.")
        .def("__iter__", [](Cycle& self) -> Cycle& { return self; })
        .def("__next__", &Cycle::Next)
        .def("close", &Cycle::Close)
        .def("__enter__", [](Cycle& self) -> Cycle& { return self; })
        .def("__exit__", [](Cycle& self, py::args) { self.Close(); });

    py::class_<Servo>(m, "Servo", "The servo found by Adapter.identify().")
        .def_property_readonly("id", &Servo::Id)
        .def_property_readonly("firmware", &Servo::FirmwareVersion)
        .def_property_readonly("byte_order", &Servo::ByteOrder)
        .def_property_readonly("scheme", &Servo::Scheme)
        .def_property_readonly("gains", &Servo::Gains)
        .def_property_readonly("family", &Servo::Family)
        .def("settings", &Servo::ReadAll)
        .def("write_settings", &Servo::WriteAll, py::arg("settings"))
        .def("set", &Servo::Set)
        .def("diff", &Servo::Diff, py::arg("path"), py::kw_only(), py::arg("check") = false)
        .def("goal", &Servo::Goal, py::arg("position"))
        .def("torque", &Servo::Torque, py::arg("on"))
        .def("status", &Servo::CurrentStatus)
        .def(
            "monitor",
            [](Servo& self, double seconds, int intervalMs) {
                return Monitor(self, seconds, intervalMs);
            },
            py::kw_only(), py::arg("seconds") = 10.0, py::arg("interval_ms") = 20,
            py::keep_alive<0, 1>())
        .def(
            "cycle", [](Servo& self, int count) { return std::make_unique<Cycle>(self, count); },
            py::kw_only(), py::arg("count") = 0, py::keep_alive<0, 1>())
        .def("__repr__", [](const Servo& s) {
            return "<Servo " + std::to_string(s.Id()) + ", firmware " + s.FirmwareVersion() + ">";
        });

    py::class_<Adapter, AdapterPtr>(m, "Adapter",
                                    "The adapter, real or simulated; open() makes one.")
        .def_property_readonly("closed", &Adapter::Closed)
        .def_property_readonly("name", &Adapter::Name)
        .def("close", &Adapter::Close)
        .def("__enter__", [](const AdapterPtr& self) { return self; })
        .def("__exit__", [](Adapter& self, py::args) { self.Close(); })
        .def(
            "ping", [](Adapter& self, int id) { return Ping(self, id); },
            py::arg("id") = BROADCAST_ID)
        .def("read", &ReadRegisters, py::arg("address"), py::arg("count"), py::kw_only(),
             py::arg("id"))
        .def("identify", &Identify, py::kw_only(), py::arg("for_") = "program")
        .def("pulse", &Pulse, py::arg("width"), py::kw_only(), py::arg("period") = 20000,
             py::arg("adjust") = 0)
        .def("pulse_off", [](Adapter& self) { PulseOutput(self, false); })
        .def("pulse_on", [](Adapter& self) { PulseOutput(self, true); })
        .def("flash", &Flash, py::arg("firmware"), py::kw_only(), py::arg("keep_settings") = false,
             py::arg("backup") = py::none(), py::arg("force") = false,
             py::arg("progress") = py::none());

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
                py::gil_scoped_release release;
                look = LookForAdapters();
            }
            if (!look.libraryProblem.empty())
                RaiseAdapter(
                    "The HID library could not be started. It says: " + look.libraryProblem,
                    "start the HID library", look.libraryProblem);
            return look.devices;
        },
        "The HID devices with the adapter's USB IDs, as quandorctl doctor lists them; "
        "AdapterError when the HID library does not start.");
    m.def("load_firmware", &LoadFirmwareFile, py::arg("path"));
}
