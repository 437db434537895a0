/*
 * Carries out the servo calls of the Python module. Each operation checks its arguments first,
 * runs the core function inside Adapter.With(), and brings the outcome out in a result object;
 * exceptions are raised after With() has returned, not inside the lambda. The Servo keeps its last
 * known table in table_, which the properties read without bus traffic. Calls that identify the
 * servo again replace it on success, except diff(), which leaves it alone; the status calls work
 * on a table of their own.
 */
#include "python/servo.h"

#include "common/counted.h"
#include "common/utf8_path.h"
#include "motion/position_io.h"
#include "ops/fail_messages.h"
#include "ops/identify.h"
#include "ops/program_servo.h"
#include "ops/restore_output.h"
#include "ops/settings_set.h"
#include "ops/settings_transfer.h"
#include "python/arguments.h"
#include "python/cycle.h"
#include "python/errors.h"
#include "python/monitor.h"
#include "table/parameter_file.h"
#include "table/servo_table.h"
#include "table/settings_fields.h"

namespace quandor::python {

// Decoded from the stored table, so it tells the version found by the last successful
// identification, as do the scheme, gains and family below.
std::string Servo::FirmwareVersion() const {
    return FirmwareText(table_[reg::FirmwareVersion]);
}

std::string Servo::Scheme() const {
    return Describe(PulseSchemeFor(table_[reg::FirmwareVersion]));
}

std::string Servo::Gains() const {
    return Describe(GainLabellingFor(table_[reg::FirmwareVersion]));
}

py::object Servo::Family() const {
    const int family = VersionFamily(table_[reg::FirmwareVersion]);
    // Family 0 stands for no family and becomes None, so Python code can test for it directly.
    if (family == 0) return py::none();
    return py::int_(family);
}

// Identifies the servo again before reading, so the read works from a fresh table rather than from
// table_.
Settings Servo::ReadAll() {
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
    // The identification is checked first: when it failed, no read was made and out.read holds
    // just its defaults.
    if (out.found.result != IdentifyResult::Ok) RaiseIdentify(out.found, out.table);
    if (!out.read.status.Ok()) RaiseFailed(kReadFail, out.read.status);
    table_ = out.table;
    Settings s;
    // The caller gets the values as read, in an object separate from table_; changing it does not
    // change this Servo.
    s.table = out.read.asRead;
    return s;
}

// Takes a Settings object or a path. Both end as the same parameter bytes, so one core call serves
// either source, and name tells error messages which it was.
py::list Servo::WriteAll(const py::object& settingsOrPath) {
    ParameterBytes bytes{};
    std::string name = "the settings";
    if (py::isinstance<Settings>(settingsOrPath)) {
        bytes = EncodeSettings(settingsOrPath.cast<const Settings&>().table);
    } else {
        name = PathArg(settingsOrPath, "settings");
        ReadFileResult read;
        {
            // No Python object may be touched in this scope, which is why the path is already a
            // std::string. The scope closes before the check below, since raising needs the lock
            // back.
            const GilReleased released;
            read = ReadParameterFile(PathFromUtf8(name));
        }
        // No servo has been identified yet, so there is no table to pass along; the File stage
        // below passes both the table and the bytes.
        if (!read.Ok()) RaiseFileProblem(read, name, nullptr, nullptr);
        bytes = read.bytes;
    }
    const ProgramResult r =
        adapter_->With([&bytes](CServoUsb& link) { return ProgramFromFile(link, bytes); });
    using Stage = ProgramResult::Stage;
    // The failing cases have no break and rely on their Raise call not returning; one that
    // returned would run on into the next stage.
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
            // Joins the differing fields into one text, such as "A written 5, held 4, B written 1,
            // held 0", used both in the message and as the detail.
            for (const FieldDifference& d : r.differences)
                fields += (fields.empty() ? "" : ", ") + d.Label() + " written " +
                          std::to_string(d.left) + ", held " + std::to_string(d.right);
            RaiseAdapter("The servo does not hold what was written. (" + fields + ")", "read-back",
                         fields);
        }
        case Stage::Done:
            break;
    }
    table_ = r.table;
    py::list changes;
    // Values that were adjusted before the write are reported as changes with the source "file",
    // from the file's value to the adjusted one. An empty list means nothing was adjusted.
    for (const FieldDifference& d : r.file.adjusted)
        changes.append(Change{d.Label(), "file", d.left, d.right});
    return changes;
}

py::list Servo::Set(const py::kwargs& fields) {
    std::vector<Assignment> assignments;
    for (const auto& [key, value] : fields) {
        const std::string name = TextArg(key, "a setting's name");
        // The value goes through str(), so 5 and "5" give the same NAME=VALUE text and pass
        // through one parser.
        const std::string text =
            name + "=" + TextArg(py::str(value), ("the value of " + name).c_str());
        std::string problem;
        const auto a = ParseAssignment(text, problem);
        // Parsing finishes for the whole set before the adapter is used, so one bad name or value
        // stops the call with the servo untouched.
        if (!a) RaiseUsage(problem + "; nothing was sent");
        assignments.push_back(*a);
    }
    if (assignments.empty()) RaiseUsage("set() needs at least one NAME=VALUE");
    // Compares the assignments with each other alone, as no servo table is at hand yet. A conflict
    // with what the servo holds can come up later, as the Refused stage.
    if (const auto crossed = CrossedAngleLimits(assignments, nullptr))
        RaiseUsage(*crossed + "; nothing was sent");
    const SetSettingsResult r =
        adapter_->With([&assignments](CServoUsb& link) { return SetSettings(link, assignments); });
    using Stage = SetSettingsResult::Stage;
    switch (r.stage) {
        case Stage::Identify:
            RaiseIdentify(r.identify, r.servo);
        case Stage::Read:
            RaiseFailed(kReadFail, r.read.status);
        case Stage::Refused:
            RaiseUsage(r.refusal + "; nothing was written");
        case Stage::Send:
            // Reports the last send made, the one at which the sequence stopped.
            RaiseFailed(kWriteFail, r.sends.back().status);
        case Stage::Done:
            break;
    }
    table_ = r.sent;
    py::list changes;
    // The list can be longer than the arguments: settings that changed without being named are
    // marked "servo", the named ones "asked".
    for (const SettingChange& c : r.changes)
        changes.append(Change{c.name, c.asked ? "asked" : "servo", c.from, c.sent});
    return changes;
}

// The file is read and checked before the adapter is used, so a bad path or file costs no bus
// traffic.
py::list Servo::Diff(const py::object& pathLike, bool check) {
    const std::string path = PathArg(pathLike, "path");
    ReadFileResult read;
    {
        const GilReleased released;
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
    // With check set, differences become an exception that carries the same list; without it, or
    // when nothing differs, the list is returned.
    if (check && !r.differences.empty())
        RaiseDiffer("the servo's settings differ from what writing " + path +
                        " sends: " + Counted(static_cast<long long>(r.differences.size()), "field"),
                    differences);
    return differences;
}

// Shared by Goal() and Torque(): enters the position page, then runs work on the same link and
// table within one With() call. work is skipped if identification fails, so found must be checked
// before result. message and step describe a failure of work alone.
template <typename Work>
void Servo::OnPositionPage(std::int16_t goal, Work&& work, const char* message, const char* step) {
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

void Servo::Goal(const py::object& position) {
    // The range check comes before the cast, so an out-of-range number is refused rather than
    // wrapped.
    const auto goal =
        static_cast<std::int16_t>(WholeArg(position, "goal", kMinPosition, kMaxPosition));
    OnPositionPage(
        goal, [goal](CServoUsb& link, ServoTable& table) { return WriteGoal(link, table, goal); },
        "Write Servo Fail", "write of GoalPosition");
}

void Servo::Torque(const py::object& onArg) {
    // A real bool is required: 1, 0 or "off" are refused, so a text such as "off" cannot count as
    // true.
    if (!py::isinstance<py::bool_>(onArg))
        RaiseUsage("on is True or False, not " +
                   std::string(py::str(py::type::handle_of(onArg).attr("__name__"))));
    const bool on = onArg.cast<bool>();
    // Entering the page sends a goal in any case; with none given, the starting table's goal is
    // used.
    OnPositionPage(
        static_cast<std::int16_t>(StartingTable().Get16(reg::GoalPosition)),
        [on](CServoUsb& link, ServoTable& table) { return SetTorque(link, table, on); }, kWriteFail,
        "write of TorqueEnable");
}

// Prepares a table for ReadStatus() without identifying the servo: it enters bus mode, then reads
// the first three bytes from the id already known. The remaining bytes keep their starting values.
ServoTable Servo::WatchTable() {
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
    if (!out.bus.Ok()) RaiseFailed("The adapter refused bus mode", out.bus);
    if (!out.read.Ok()) RaiseExchange(kReadFail, "read of addresses 0..2", out.read);
    return out.table;
}

// Refreshes the live values in the caller's table and decodes them from there. Monitor passes the
// same table for each reading, so bus mode is entered once per watch.
Status Servo::ReadStatus(ServoTable& table) {
    const LinkResult got =
        adapter_->With([&table](CServoUsb& link) { return ReadLiveStatus(link, table); });
    if (!got.Ok()) RaiseExchange(kReadFail, "read of the live status", got);
    const LiveStatus s = StatusOf(table);
    return {s.position, s.speed, s.torque};
}

// Enters bus mode on each call; for repeated readings, monitor() avoids that cost.
Status Servo::CurrentStatus() {
    ServoTable table = WatchTable();
    return ReadStatus(table);
}

namespace {

Servo Identify(const AdapterPtr& adapter, const py::object& forArg) {
    const std::string page = TextArg(forArg, "for_");
    // Checked before the mode is chosen, since the line below would treat an unknown word as
    // 'program'.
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
    // The new Servo starts with the table just filled and holds the adapter for its later calls.
    return Servo(adapter, out.table);
}

}  // namespace

void BindServo(py::module_& m, AdapterClass& adapter) {
    py::class_<Status>(m, "Status", "The servo's live position, speed and load.")
        .def_readonly("position", &Status::position)
        .def_readonly("speed", &Status::speed)
        .def_readonly("load", &Status::load)
        .def("__repr__", [](const Status& s) {
            return "<Status position " + std::to_string(s.position) + ", speed " +
                   std::to_string(s.speed) + ", load " + std::to_string(s.load) + ">";
        });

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
            [](Servo& self, const py::object& seconds, const py::object& intervalMs) {
                // Monitor stores a reference to this Servo. keep_alive ties the two, so looping
                // over identify().monitor() works although no variable holds the Servo.
                return Monitor(self, seconds, intervalMs);
            },
            py::kw_only(), py::arg("seconds") = 10.0, py::arg("interval_ms") = 20,
            py::keep_alive<0, 1>())
        .def(
            "cycle",
            [](Servo& self, const py::object& count) {
                // Handed to Python as a pointer, so the Cycle is not moved after it is built. It
                // keeps the Servo alive in the same way.
                return std::make_unique<Cycle>(self, count);
            },
            py::kw_only(), py::arg("count") = 0, py::keep_alive<0, 1>())
        .def("__repr__", [](const Servo& s) {
            return "<Servo " + std::to_string(s.Id()) + ", firmware " + s.FirmwareVersion() + ">";
        });

    adapter.def("identify", &Identify, py::kw_only(), py::arg("for_") = "program");
}

}  // namespace quandor::python
