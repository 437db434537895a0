#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "python/adapter.h"
#include "python/settings.h"
#include "table/servo_table.h"

namespace quandor::python {

namespace py = pybind11;

struct Status {
    int position;
    int speed;
    int load;
};

// The servo that identify() found. Each call finds it again, as each
// command of quandorctl does.
class Servo {
public:
    Servo(AdapterPtr adapter, const ServoTable& table)
        : adapter_(std::move(adapter)), table_(table) {}

    int Id() const { return table_[reg::ServoId]; }
    std::string FirmwareVersion() const;
    std::string ByteOrder() const { return table_.ServoHighByteFirst() ? "big" : "little"; }
    std::string Scheme() const;
    std::string Gains() const;
    py::object Family() const;

    Settings ReadAll();
    py::list WriteAll(const py::object& settingsOrPath);
    py::list Set(const py::kwargs& fields);
    py::list Diff(const py::object& path, bool check);
    void Goal(const py::object& position);
    void Torque(const py::object& on);

    // Bus mode and the servo's byte order (addresses 0..2), as a watch
    // begins: nothing is written.
    ServoTable WatchTable();
    Status ReadStatus(ServoTable& table);
    Status CurrentStatus();

    Adapter& GetAdapter() { return *adapter_; }

private:
    // Takes the servo for the position page, as `position goal` and
    // `position torque` do, then runs work.
    template <typename Work>
    void OnPositionPage(std::int16_t goal, Work&& work, const char* message, const char* step);

    AdapterPtr adapter_;
    ServoTable table_;
};

// With Adapter.identify().
void BindServo(py::module_& module, AdapterClass& adapter);

}  // namespace quandor::python
