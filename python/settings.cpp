/*
 * Gives Python a settings object backed by a servo table, which can be read by field name, loaded
 * from and saved to a parameter file, plus read-only records of changed and differing fields.
 * Dictionary, attribute and index access all decode through the same field rows, so they agree on
 * a value. File calls handle Python arguments and errors with the GIL held and release it just for
 * the disk work.
 */
#include "python/settings.h"

#include "common/utf8_path.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "python/file_checks.h"
#include "python/gil.h"
#include "table/parameter_file.h"
#include "table/settings_fields.h"

namespace quandor::python {

py::dict Settings::ToDict() const {
    py::dict out;
    for (const FieldRow& row : FieldRows())
        if (InSettingsBlock(row)) out[row.name] = FieldValue(table, row);
    return out;
}

// Serves both attribute and index access. An unknown name raises AttributeError, which Python's
// hasattr() and getattr() with a default rely on.
int Settings::Get(const std::string& name) const {
    const FieldRow* row = SettingByName(name);
    if (!row) throw py::attribute_error("no setting named " + name);
    return FieldValue(table, *row);
}

void Settings::Save(const py::object& pathLike) const {
    const std::string path = PathArg(pathLike, "path");
    RefuseOverwriting("path", path, {});
    FileResult saved;
    {
        // The inner block takes the GIL back before RaiseFileProblem, which raises a Python
        // exception and needs it.
        const GilReleased released;
        saved = SaveParameterFile(PathFromUtf8(path), table);
    }
    if (!saved.Ok()) RaiseFileProblem(saved, path, nullptr, nullptr);
}

Settings Settings::Load(const py::object& pathLike) {
    const std::string path = PathArg(pathLike, "path");
    ReadFileResult read;
    {
        const GilReleased released;
        read = ReadParameterFile(PathFromUtf8(path));
    }
    if (!read.Ok()) RaiseFileProblem(read, path, nullptr, nullptr);
    Settings s;
    // Decodes the settings block over the StartingTable() values that s begins with.
    DecodeSettings(read.bytes, s.table, kSettingsBlock);
    return s;
}

void BindSettings(py::module_& m) {
    // Python calls __getattr__ only after ordinary lookup fails, so to_dict, save and load win
    // over a setting of the same name.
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
            // With source "asked", given 300 and sent 250 this ends in ": asked 300, sent 250>".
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
}

}  // namespace quandor::python
