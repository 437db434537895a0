#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <string>
#include <utility>

#include "ops/identify.h"
#include "ops/op_status.h"
#include "table/parameter_file.h"

namespace quandor::python {

namespace py = pybind11;

// What went wrong, as the module's code says it. It is thrown as a C++
// exception, so that it may be raised with or without Python's global lock,
// and turned into the documented QuandorError subclass by the one
// translator that DefineErrors registers.
struct Failure : std::exception {
    enum Kind { Usage, Adapter, Cancelled, File, Differ };
    Failure(Kind k, std::string text, std::string inStep = {}, std::string why = {},
            std::string file = {})
        : kind(k),
          message(std::move(text)),
          step(std::move(inStep)),
          detail(std::move(why)),
          path(std::move(file)) {}
    Kind kind;
    std::string message;
    std::string step;                     // AdapterError, Cancelled
    std::string detail;                   // AdapterError, Cancelled
    std::string path;                     // FileError
    py::object differences = py::none();  // SettingsDiffer; made and dropped under the lock
    const char* what() const noexcept override { return message.c_str(); }
};

// The exception classes, made once when the module is imported, and their
// translator.
void DefineErrors(py::module_& module);

// Each throws a Failure of its kind.
[[noreturn]] void RaiseUsage(const std::string& message);
[[noreturn]] void RaiseAdapter(const std::string& message, const std::string& step,
                               const std::string& detail);
[[noreturn]] void RaiseCancelled(const std::string& message, const std::string& step);
[[noreturn]] void RaiseFile(const std::string& message, const std::string& path);
// Needs Python's lock, for the list.
[[noreturn]] void RaiseDiffer(const std::string& message, py::list differences);

// A failed sequence: "MESSAGE (STEP: WHY)" with the step and why as the
// exception's fields.
[[noreturn]] void RaiseFailed(const std::string& message, const OpStatus& status);
// A failed single exchange; a servo's refusal names its error bits.
[[noreturn]] void RaiseExchange(const std::string& message, const std::string& step,
                                const LinkResult& link);
// A failed identification, as the command line words it.
[[noreturn]] void RaiseIdentify(const Identification& found, const ServoTable& table);
// A parameter file that cannot be used, naming it.
[[noreturn]] void RaiseFileProblem(const FileResult& result, const std::string& path,
                                   const ServoTable* servo, const ParameterBytes* fileBytes);

// Adds a line to a Python exception that is on its way up (a progress
// callback's, a KeyboardInterrupt): the traceback shows it under the
// exception's own message.
void AddNote(py::error_already_set& error, const std::string& note);

}  // namespace quandor::python
