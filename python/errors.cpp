/*
 * Builds the module's exception classes from Python source and turns C++ Failures into instances
 * of them. DefineErrors has to run before a Failure reaches Python, since it fills the table of
 * types that the translator looks up by kind. The Raise functions compose the wording and throw;
 * the ones for links, identification and files end in RaiseAdapter or RaiseFile, which keep step,
 * reason and path apart from the message, so that Python code can read them as attributes.
 */
#include "python/errors.h"

#include <pybind11/eval.h>

#include <cstdio>

#include "link/servo_status.h"
#include "ops/outcome_words.h"

namespace quandor::python {

namespace {

// Declared in Python: exceptions with fields and keyword arguments are
// plainer there than through the C API.
constexpr const char* kErrors = R"(
class QuandorError(Exception):
    """Every error of this module."""


class UsageError(QuandorError, ValueError):
    """A bad argument: nothing was sent."""


class AdapterError(QuandorError):
    """The adapter or the servo failed, refused or did not answer.

    step names the exchange it stopped at ("write of Torque"), detail why
    ("timeout", or the servo's error bits for a refusal)."""

    def __init__(self, message, step="", detail=""):
        super().__init__(message)
        self.step = step
        self.detail = detail


class Cancelled(AdapterError):
    """A flash or a cycle stopped on request before it completed."""


class FileError(QuandorError, OSError):
    """A file that cannot be used: missing, short, of another firmware family,
    unwritable."""

    def __init__(self, message, path=""):
        Exception.__init__(self, message)
        self.path = path

    def __str__(self):
        return str(self.args[0])


class SettingsDiffer(QuandorError):
    """The servo's settings differ from the file's; differences lists them."""

    def __init__(self, message, differences=()):
        super().__init__(message)
        self.differences = list(differences)
)";

// Kept for the module's life, which is the interpreter's.
py::handle errorTypes[Failure::Differ + 1];

// The colon appears only between two non-empty parts: step "ping" and why "timeout" give "MESSAGE
// (ping: timeout)", why alone gives "MESSAGE (timeout)", and with neither the message stays as it
// is.
std::string WithWhy(const std::string& message, const std::string& step, const std::string& why) {
    std::string text = message;
    if (!step.empty() || !why.empty())
        text += " (" + step + (step.empty() || why.empty() ? "" : ": ") + why + ")";
    return text;
}

// The arguments passed for each kind have to match the __init__ of its class in kErrors. It calls
// into Python, so the lock must be held.
py::object Instance(const Failure& f) {
    // Indexed by the enumerator; the table's size is taken from Differ, which therefore has to
    // stay the last kind.
    const py::handle type = errorTypes[f.kind];
    switch (f.kind) {
        case Failure::Adapter:
        case Failure::Cancelled:
            return type(f.message, f.step, f.detail);
        case Failure::File:
            return type(f.message, f.path);
        case Failure::Differ:
            return type(f.message, f.differences);
        case Failure::Usage:
            break;
    }
    return type(f.message);
}

}  // namespace

void DefineErrors(py::module_& module) {
    // A scope of its own: only the names picked below reach the module. Its __name__ becomes the
    // __module__ of the classes, so tracebacks show them under this module.
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = module.attr("__name__");
    py::exec(kErrors, scope);
    for (const char* name :
         {"QuandorError", "UsageError", "AdapterError", "Cancelled", "FileError", "SettingsDiffer"})
        module.attr(name) = scope[name];
    // release() keeps the reference without an owner, so no destructor drops it after the
    // interpreter has shut down. QuandorError has no entry, as no kind stands for the bare base
    // class.
    errorTypes[Failure::Usage] = py::object(scope["UsageError"]).release();
    errorTypes[Failure::Adapter] = py::object(scope["AdapterError"]).release();
    errorTypes[Failure::Cancelled] = py::object(scope["Cancelled"]).release();
    errorTypes[Failure::File] = py::object(scope["FileError"]).release();
    errorTypes[Failure::Differ] = py::object(scope["SettingsDiffer"]).release();

    // An exception that is no Failure leaves the rethrow uncaught, and pybind11 passes it on to
    // the next translator.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const Failure& f) {
            // Making the instance may itself raise (out of memory): that
            // error is then the one set.
            try {
                const py::object instance = Instance(f);
                // PyErr_SetObject takes references of its own, so the local instance may go.
                PyErr_SetObject(errorTypes[f.kind].ptr(), instance.ptr());
            } catch (py::error_already_set& e) {
                e.restore();
            }
        }
    });
}

void RaiseUsage(const std::string& message) {
    throw Failure(Failure::Usage, message);
}

void RaiseAdapter(const std::string& message, const std::string& step, const std::string& detail) {
    throw Failure(Failure::Adapter, message, step, detail);
}

void RaiseCancelled(const std::string& message, const std::string& step) {
    // The detail is fixed, so the reason reads the same wherever the cancel came from.
    throw Failure(Failure::Cancelled, message, step, "cancelled");
}

void RaiseFile(const std::string& message, const std::string& path) {
    throw Failure(Failure::File, message, "", "", path);
}

void RaiseDiffer(const std::string& message, py::list differences) {
    // The constructor takes only texts; the list is put in before the throw.
    Failure failure(Failure::Differ, message);
    failure.differences = std::move(differences);
    throw failure;
}

void RaiseFailed(const std::string& message, const OpStatus& status) {
    // Without a recorded step the field stays empty and the message shows the reason alone.
    RaiseExchange(message, status.failed ? Describe(*status.failed) : "", status.link);
}

void RaiseExchange(const std::string& message, const std::string& step, const LinkResult& link) {
    std::string why = Describe(link);
    // A refusal is an answer, so the servo's ID and error bits replace the general wording: a
    // reply from ID 3 gives "servo 3 refused it: ...".
    if (link.error == LinkError::Refused)
        why = "servo " + std::to_string(link.replyId) +
              " refused it: " + DescribeServoError(link.servoError);
    RaiseAdapter(WithWhy(message, step, why), step, why);
}

void RaiseIdentify(const Identification& found, const ServoTable& table) {
    // Here the exchange worked and there is no link error to describe; the version read is the
    // reason. A byte of 10 shows as 0x0A.
    if (found.result == IdentifyResult::OldFirmware) {
        char version[32];
        std::snprintf(version, sizeof version, "the servo has 0x%02X", table[reg::FirmwareVersion]);
        RaiseAdapter(WithWhy(MessageFor(found.result), "", version), "read of addresses 0..2",
                     version);
    }
    std::string detail = Describe(found.status);
    if (found.bootloaderOnly) detail += std::string("; ") + kBootloaderOnly;
    RaiseAdapter(WithWhy(MessageFor(found.result), "", detail),
                 found.status.failed ? Describe(*found.status.failed) : "", detail);
}

// The two pointers may be null. Both versions are shown only when both are given; otherwise a
// wrong family gets the general wording.
void RaiseFileProblem(const FileResult& result, const std::string& path, const ServoTable* servo,
                      const ParameterBytes* fileBytes) {
    std::string text;
    if (result.problem == FileProblem::WrongFamily && fileBytes && servo) {
        char versions[96];
        std::snprintf(versions, sizeof versions,
                      " (the file is of firmware 0x%02X, the servo has 0x%02X)",
                      (*fileBytes)[reg::FirmwareVersion], (*servo)[reg::FirmwareVersion]);
        text = path + ": " + result.message + versions;
    } else if (result.problem == FileProblem::CannotWrite ||
               result.problem == FileProblem::Exists) {
        // The message stands without the path in front; the exception's path field still holds it.
        text = result.message;
    } else {
        text = path + ": " + result.message +
               (result.detail.empty() ? "" : " (" + result.detail + ")");
    }
    RaiseFile(text, path);
}

// Changes the exception object in place, so the caller has to throw the same error on for the note
// to be seen.
void AddNote(py::error_already_set& error, const std::string& note) {
    const py::object value = error.value();
    // Without add_note, several arguments become one text: the exception's str, a line break and
    // the note.
    if (py::hasattr(value, "add_note")) {
        value.attr("add_note")(note);
        return;
    }
    // Before Python 3.11 the traceback shows no notes: the line goes into
    // the exception's arguments, which it shows.
    value.attr("args") = py::make_tuple(py::str(value) + py::str("\n") + py::str(note));
}

}  // namespace quandor::python
