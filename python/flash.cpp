/*
 * Flashes a firmware image to the servo for Python and reports how it ended. Flash() checks its
 * arguments, claims the adapter, saves the settings if asked, then runs the upgrade, the version
 * check and the restore with the interpreter's lock released. Failures in that stretch are only
 * recorded, so the signal is always dealt with before one is raised. Afterwards they are examined
 * in a fixed order: callback error, Ctrl-C, upgrade, version check, restore, signal. The first one
 * found is thrown.
 */
#include "python/flash.h"

#include <pybind11/stl.h>

#include <atomic>
#include <optional>
#include <thread>

#include "common/counted.h"
#include "common/utf8_path.h"
#include "firmware/firmware_loader.h"
#include "firmware/flash_sequence.h"
#include "firmware/settings_keeping.h"
#include "firmware/upgrade.h"
#include "ops/fail_messages.h"
#include "ops/outcome_words.h"
#include "ops/restore_output.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "python/file_checks.h"
#include "python/gil.h"
#include "table/settings_fields.h"

namespace quandor::python {

namespace {

struct FlashResult {
    int accepted;
    int resends;
    std::string firmware;  // what the servo runs now
    // Empty, and None in Python, unless the settings were kept.
    std::optional<std::string> backup;
    bool restored;
};

// Serves both load_firmware() and a path given to flash(), so both report a bad file alike.
Firmware LoadFirmwareFile(const py::object& pathLike) {
    const std::string path = PathArg(pathLike, "firmware");
    LoadResult r;
    {
        // The file is read without the lock, so other Python threads go on; the failure is raised
        // after this scope, with the lock back.
        const GilReleased released;
        r = LoadFirmware(PathFromUtf8(path));
    }
    if (!r.Ok())
        RaiseFile(std::string(MessageFor(r.error)) + " (" +
                      (r.detail.empty() ? path : path + ": " + r.detail) + ")",
                  path);
    // The path stays with the image: the backup target and the advice after a failed upgrade use
    // it.
    return {path, r.image};
}

// Waits between looks for a servo restarting on its new firmware; false when
// Ctrl-C came.
bool PauseForSignals(std::atomic<bool>& interrupted, Clock::duration pause) {
    // Called without the lock, which is taken for each look at the signals and given up again
    // before the sleep.
    const auto until = Clock::now() + pause;
    while (Clock::now() < until) {
        {
            const GilTaken gil;
            // Without the lock the signals cannot be looked at, so the wait ends as it does for
            // Ctrl-C.
            if (!gil.Taken()) return false;
            if (PyErr_CheckSignals() != 0) {
                // The Python error is cleared because C++ code runs on from here; the flag
                // remembers it, and Flash() raises KeyboardInterrupt at the end.
                PyErr_Clear();
                interrupted = true;
            }
        }
        // Also true when the progress callback saw the Ctrl-C earlier; the wait then ends at its
        // first look.
        if (interrupted) return false;
        // Taking the lock may use up the time left; the difference is then negative and the sleep
        // returns at once.
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
    }
    return true;
}

// Gives the reason alone, without the outcome's own message; an outcome that needs none gives "",
// and the caller then leaves out the brackets.
std::string UpgradeText(const UpgradeResult& r) {
    const std::string taken =
        Counted(r.accepted, "block") + (r.accepted == 1 ? " was taken" : " were taken");
    switch (r.outcome) {
        case UpgradeOutcome::NoBusMode:
            // Relies on failedStep being set for this outcome.
            return Describe(*r.failedStep) + ": " + Describe(r.link);
        case UpgradeOutcome::NoServo:
            return "ping on the bootloader's ID 1: " + Describe(r.link);
        case UpgradeOutcome::NoBootloader:
            return "the bootloader's start byte: " + Describe(r.link);
        case UpgradeOutcome::BlockFailed:
            return "block " + std::to_string(r.failedBlock) + ": " + Describe(r.link) + "; " +
                   taken;
        case UpgradeOutcome::AskedTooOften:
            // The same constant that Flash() puts into the limits, so the number told is the one
            // applied.
            return "block " + std::to_string(r.failedBlock) + " asked for again " +
                   std::to_string(kMaxAgainPerBlock) + " times";
        case UpgradeOutcome::Cancelled:
            return taken;
        default:
            return "";
    }
}

// repr adds quotes and escapes, so the text can be pasted into a Python call: C:\new becomes
// 'C:\\new'. Needs the lock.
std::string PythonText(const std::string& text) {
    return py::repr(py::str(text));
}

// Where an upgrade that ended early leaves the servo, and the calls that
// bring it back as they stand. Before the first block the firmware is
// untouched; after it, only the bootloader answers until a transfer
// completes, and a servo in that state has no settings to keep, so the way
// back flashes without keep_settings and writes the backup afterwards.
std::string WhereItStands(int accepted, int blocks, const std::string& firmware,
                          const std::optional<std::string>& backup) {
    if (accepted == 0)
        return "No block was sent: the servo's firmware is unchanged" +
               (backup ? "; its settings were saved in " + *backup : std::string()) + ".";
    std::string text =
        "The servo now answers only as its bootloader: its firmware is incomplete (" +
        std::to_string(accepted) + " of " + Counted(blocks, "block") +
        " taken). To bring it back, flash it again: adapter.flash(" + PythonText(firmware) + ")";
    if (backup)
        text +=
            ", then write its settings back from their backup: "
            "adapter.identify().write_settings(" +
            PythonText(*backup) + ")";
    return text + ".";
}

FlashResult Flash(Adapter& adapter, const py::object& imageOrPath, bool keepSettings,
                  const py::object& backup, bool force, const py::object& progress) {
    // A Firmware loaded earlier is used as it is, without reading the file again.
    const Firmware firmware = py::isinstance<Firmware>(imageOrPath) ? imageOrPath.cast<Firmware>()
                                                                    : LoadFirmwareFile(imageOrPath);
    // This and the checks below come before the claim, so a bad argument is refused without
    // touching the adapter.
    if (!keepSettings && !backup.is_none()) RaiseUsage("backup goes with keep_settings=True");
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
        RaiseUsage("progress is a callable that takes (block, blocks), or None");
    // None becomes "", which skips the overwrite check: only a name the caller gave is compared.
    const std::string backupArg = backup.is_none() ? "" : PathArg(backup, "backup");
    if (!backupArg.empty())
        RefuseOverwriting("backup", backupArg,
                          {{firmware.path, "the firmware file itself, which this call reads"}});
    BackupTarget target{firmware.path, backupArg, force};

    // Held to the end of the call and given back on each way out, thrown errors included.
    const Adapter::Claim claim = adapter.Hold();
    // The link is taken directly: With() would claim the adapter again and be refused, as this
    // call already holds it.
    CServoUsb& link = adapter.Link();
    std::atomic<bool> interrupted = false;
    const Pause pause = [&interrupted](Clock::duration d) {
        return PauseForSignals(interrupted, d);
    };

    std::optional<std::string> backupPath;
    ServoTable kept;
    if (keepSettings) {
        // The lambda limits the released lock to the read itself; the checks on its result build
        // messages and raise with the lock held.
        const SettingsRead read = [&] {
            const GilReleased released;
            return ReadSettingsToKeep(link);
        }();
        // Not finding the servo and failing to read it are told apart. Both end the call before
        // the upgrade starts, as does a backup that cannot be written.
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
            RaiseFailed(std::string(kReadFail) + ": nothing was upgraded", read.read.status);
        std::filesystem::path path;
        // The backup is on the disk before the first block goes out, since a broken upgrade leaves
        // a servo whose settings can no longer be read.
        const FileResult saved = [&] {
            const GilReleased released;
            return SaveSettingsBackup(target, read.found.id, read.read.asRead, path);
        }();
        // No tables are passed, as there are no firmware families to compare when writing.
        if (!saved.Ok()) RaiseFileProblem(saved, Utf8FromPath(path), nullptr, nullptr);
        // Set only after a successful save, so no later message names a backup that was not
        // written.
        backupPath = Utf8FromPath(path);
        kept = read.read.asRead;
    }

    // Kept instead of thrown through RunUpgrade, which would skip the return of the signal below.
    std::optional<py::error_already_set> callbackError;
    bool cancelledByCallback = false;
    UpgradeLimits limits;
    limits.maxAgainPerBlock = kMaxAgainPerBlock;
    UpgradeResult r;
    FirmwareCheck check;
    std::optional<RestoreResult> restored;
    OpStatus signalOff;
    {
        // Covers the upgrade, the check, the restore and the signal; the progress function and the
        // pauses take the lock back for themselves.
        const GilReleased released;
        r = RunUpgrade(
            link, firmware.image,
            [&](const UpgradeProgress& p) {
                // Taken anew for each report and dropped on return, so the transfer itself runs
                // without it.
                const GilTaken gil;
                if (!gil.Taken()) return false;
                if (PyErr_CheckSignals() != 0) {
                    PyErr_Clear();
                    interrupted = true;
                }
                // Once there is a reason to stop, later reports answer false without calling into
                // Python again.
                if (interrupted || callbackError || cancelledByCallback) return false;
                // Signals are looked at in each stage, but the callable hears only of accepted
                // blocks.
                if (p.stage != UpgradeProgress::Accepted || progress.is_none()) return true;
                try {
                    CallPython([&] {
                        const py::object answer = progress(p.block, p.blockCount);
                        // None (no return) goes on; a false value cancels. An
                        // answer that cannot say which is the callback's error.
                        if (answer.is_none()) return;
                        const int yes = PyObject_IsTrue(answer.ptr());
                        if (yes < 0) throw py::error_already_set();
                        cancelledByCallback = yes == 0;
                    });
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
            // Stays empty when no settings were kept or the check failed, so a value means that a
            // restore was tried.
            if (check.Ok() && keepSettings) restored = RestoreKeptSettings(link, kept, pause);
        }
        // Back to pulse mode with the output off: the servo restarts on its
        // new firmware and should not be driven until someone asks for it.
        SignalState off;
        off.outputOn = false;
        // Done after a failed upgrade too. Its own failure is kept and raised last, so it does not
        // hide a more serious one.
        signalOff = ResumeSignal(link, off);
    }

    const std::string keptText = backupPath ? "; settings kept in " + *backupPath : "";
    const std::string whereItStands =
        WhereItStands(r.accepted, firmware.image.blockCount, firmware.path, backupPath);
    // Looked at before the outcome: the callback's error is what made the progress function answer
    // false, and it says more than a cancelled upgrade would.
    if (callbackError) {
        AddNote(*callbackError,
                "The progress callback raised, which ended the upgrade. " + whereItStands);
        throw std::move(*callbackError);
    }
    if (interrupted) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        // Its constructor takes over the error set on the line before, so the order matters.
        py::error_already_set stop;
        AddNote(stop, "Ctrl-C ended the upgrade. " + whereItStands);
        throw stop;
    }
    if (r.outcome != UpgradeOutcome::Done) {
        const std::string why = UpgradeText(r);
        const std::string message = std::string(MessageFor(r.outcome)) +
                                    (why.empty() ? "" : " (" + why + ")") + ". " + whereItStands;
        // Names the block that was next: after 7 accepted blocks it is "block 8".
        if (r.outcome == UpgradeOutcome::Cancelled)
            RaiseCancelled(message, "block " + std::to_string(r.accepted + 1));
        // "upgrade" stands for the step when the result names none.
        RaiseAdapter(message, r.failedStep ? Describe(*r.failedStep) : "upgrade", why);
    }
    // From here on the transfer was complete, so the messages name the backup instead of the way
    // back from a broken one.
    if (!check.found.status.Ok())
        RaiseAdapter(check.bootloaderOnly
                         ? "The upgrade did not take: after its last block the servo still answers "
                           "only as its bootloader. Upgrade it again." +
                               keptText
                         : "No Find Servo! after the upgrade (" + Describe(check.found.status) +
                               "): no servo answered" + keptText,
                     "ping after the upgrade", Describe(check.found.status));
    if (!check.read.Ok())
        RaiseExchange(
            "servo answers after the upgrade, but its firmware version could not be "
            "read" +
                keptText,
            "read of addresses 0..2", check.read);
    // The new firmware runs by now; only the settings are in question. Each stage of the restore
    // gets its own error, and each message says where the backup is.
    if (restored && !restored->Ok()) {
        const ProgramResult& p = restored->program;
        if (!restored->found)
            RaiseAdapter("No Find Servo! after the upgrade" + keptText, "ping", "");
        using Stage = ProgramResult::Stage;
        // backupPath has a value here, because a restore is tried only after a backup was saved.
        if (p.stage == Stage::File) RaiseFile(p.file.message + keptText, *backupPath);
        if (p.stage == Stage::Carry) {
            // The lookup may find no field for the address; the message then shows "?".
            const FieldRow* field = FindField(p.refused->address);
            RaiseAdapter(std::string(field ? field->name : "?") +
                             " cannot be carried over to firmware " +
                             FirmwareText(p.table[reg::FirmwareVersion]) + keptText,
                         "carry", "");
        }
        if (p.stage == Stage::Identify) RaiseIdentify(p.identify, p.table);
        if (p.stage == Stage::Write) RaiseFailed(kWriteFail + keptText, p.write.status);
        if (p.stage == Stage::ReadBack) RaiseFailed(kReadFail + keptText, p.readBack.status);
        // Reached when none of the stages above was the one that failed.
        RaiseAdapter("The servo does not hold what was written." + keptText, "read-back", "");
    }
    if (!signalOff.Ok()) RaiseFailed("The adapter refused the return to pulse mode", signalOff);
    // A failed restore has thrown by now, so a value in restored means that the settings were
    // written back.
    return {r.accepted, r.resends, FirmwareText(check.version), backupPath, restored.has_value()};
}

}  // namespace

void BindFlash(py::module_& m, AdapterClass& adapter) {
    py::class_<Firmware>(m, "Firmware", "A firmware file, loaded and checked.")
        .def_readonly("path", &Firmware::path)
        .def_property_readonly("type", &Firmware::Type)
        .def_property_readonly("length", [](const Firmware& f) { return f.image.length; })
        .def_property_readonly("blocks", [](const Firmware& f) { return f.image.blockCount; })
        .def("__repr__", [](const Firmware& f) {
            return "<Firmware " + f.path + ": " + f.Type() + ", " + std::to_string(f.image.length) +
                   " bytes, " + std::to_string(f.image.blockCount) + " blocks>";
        });

    py::class_<FlashResult>(m, "FlashResult", "What a completed upgrade did.")
        .def_readonly("accepted", &FlashResult::accepted)
        .def_readonly("resends", &FlashResult::resends)
        .def_readonly("firmware", &FlashResult::firmware)
        .def_readonly("backup", &FlashResult::backup)
        .def_readonly("restored", &FlashResult::restored);

    // Everything after the firmware goes by keyword: flash(path, True) is a TypeError.
    adapter.def("flash", &Flash, py::arg("firmware"), py::kw_only(),
                py::arg("keep_settings") = false, py::arg("backup") = py::none(),
                py::arg("force") = false, py::arg("progress") = py::none());
    m.def("load_firmware", &LoadFirmwareFile, py::arg("path"));
}

}  // namespace quandor::python
