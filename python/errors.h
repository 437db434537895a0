#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "ops/identify.h"
#include "ops/op_status.h"
#include "table/parameter_file.h"

namespace quandor::python {

namespace py = pybind11;

// The exception classes, made once when the module is imported.
void DefineErrors(py::module_& module);

// Each raises its exception (AdapterError with .step and .detail).
[[noreturn]] void RaiseUsage(const std::string& message);
[[noreturn]] void RaiseAdapter(const std::string& message, const std::string& step,
                               const std::string& detail);
[[noreturn]] void RaiseCancelled(const std::string& message, const std::string& step);
[[noreturn]] void RaiseFile(const std::string& message, const std::string& path);
[[noreturn]] void RaiseDiffer(const std::string& message, py::list differences);

// A failed sequence: "MESSAGE (STEP: WHY)" with the step and why as the
// exception's fields.
[[noreturn]] void RaiseFailed(const char* message, const OpStatus& status);
// A failed single exchange; a servo's refusal names its error bits.
[[noreturn]] void RaiseExchange(const char* message, const std::string& step,
                                const LinkResult& link);
// A failed identification, as the command line words it.
[[noreturn]] void RaiseIdentify(const Identification& found, const ServoTable& table);
// A parameter file that cannot be used, naming it.
[[noreturn]] void RaiseFileProblem(const FileResult& result, const std::string& path,
                                   const ServoTable* servo, const ParameterBytes* fileBytes);

}  // namespace quandor::python
