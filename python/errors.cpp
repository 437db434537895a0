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

py::handle usageError, adapterError, cancelledError, fileError, differError;

[[noreturn]] void Throw(py::handle type, py::object instance) {
    PyErr_SetObject(type.ptr(), instance.ptr());
    throw py::error_already_set();
}

std::string WithWhy(const char* message, const std::string& step, const std::string& why) {
    std::string text = message;
    if (!step.empty() || !why.empty())
        text += " (" + step + (step.empty() || why.empty() ? "" : ": ") + why + ")";
    return text;
}

}  // namespace

void DefineErrors(py::module_& module) {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = module.attr("__name__");
    py::exec(kErrors, scope);
    for (const char* name :
         {"QuandorError", "UsageError", "AdapterError", "Cancelled", "FileError", "SettingsDiffer"})
        module.attr(name) = scope[name];
    // Kept for the module's life, which is the interpreter's.
    usageError = py::object(scope["UsageError"]).release();
    adapterError = py::object(scope["AdapterError"]).release();
    cancelledError = py::object(scope["Cancelled"]).release();
    fileError = py::object(scope["FileError"]).release();
    differError = py::object(scope["SettingsDiffer"]).release();
}

void RaiseUsage(const std::string& message) {
    Throw(usageError, usageError(message));
}

void RaiseAdapter(const std::string& message, const std::string& step, const std::string& detail) {
    Throw(adapterError, adapterError(message, step, detail));
}

void RaiseCancelled(const std::string& message, const std::string& step) {
    Throw(cancelledError, cancelledError(message, step, "cancelled"));
}

void RaiseFile(const std::string& message, const std::string& path) {
    Throw(fileError, fileError(message, path));
}

void RaiseDiffer(const std::string& message, py::list differences) {
    Throw(differError, differError(message, differences));
}

void RaiseFailed(const char* message, const OpStatus& status) {
    RaiseExchange(message, status.failed ? Describe(*status.failed) : "", status.link);
}

void RaiseExchange(const char* message, const std::string& step, const LinkResult& link) {
    std::string why = Describe(link);
    if (link.error == LinkError::Refused)
        why = "servo " + std::to_string(link.replyId) +
              " refused it: " + DescribeServoError(link.servoError);
    RaiseAdapter(WithWhy(message, step, why), step, why);
}

void RaiseIdentify(const Identification& found, const ServoTable& table) {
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
        text = result.message;
    } else {
        text = path + ": " + result.message +
               (result.detail.empty() ? "" : " (" + result.detail + ")");
    }
    RaiseFile(text, path);
}

}  // namespace quandor::python
