#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "table/servo_table.h"

namespace quandor::python {

namespace py = pybind11;

// A servo's settings (addresses 0..49) by name, read from a servo or a
// parameter file.
struct Settings {
    ServoTable table = StartingTable();

    py::dict ToDict() const;
    int Get(const std::string& name) const;
    void Save(const py::object& path) const;
    static Settings Load(const py::object& path);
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

void BindSettings(py::module_& module);

}  // namespace quandor::python
