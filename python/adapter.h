#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "link/servo_usb.h"
#include "python/gil.h"

namespace quandor {
namespace sim {
class SimulatedAdapter;
}
}  // namespace quandor

namespace quandor::python {

namespace py = pybind11;

class PythonTrace;

// The adapter, real or simulated, as quandor.open() gives it.
class Adapter {
public:
    Adapter(const py::object& simulate, const py::object& trace);
    ~Adapter();

    // Saves the simulator's state file when it has one.
    void Close();
    bool Closed() const { return !link_; }
    std::string Name() const { return link_ ? link_->AdapterName() : ""; }

    // The adapter held for one call: a second call meanwhile (another thread,
    // or any call while a cycle runs) is refused, not queued. A flag rather
    // than a mutex, since a cycle may be closed, and the adapter given back,
    // from another thread than the one that began it.
    class Claim {
    public:
        Claim() = default;
        explicit Claim(Adapter* adapter) : adapter_(adapter) {}
        Claim(Claim&& other) noexcept : adapter_(std::exchange(other.adapter_, nullptr)) {}
        Claim& operator=(Claim&& other) noexcept {
            Release();
            adapter_ = std::exchange(other.adapter_, nullptr);
            return *this;
        }
        ~Claim() { Release(); }
        void Release() {
            if (adapter_) adapter_->busy_.store(false);
            adapter_ = nullptr;
        }

    private:
        Adapter* adapter_ = nullptr;
    };
    Claim Hold();

    // Runs work on the link, the lock released and the adapter held.
    template <typename Work>
    auto With(Work&& work) {
        const Claim claim = Hold();
        const GilReleased released;
        return work(*link_);
    }
    CServoUsb& Link() { return *link_; }
    sim::SimulatedAdapter* Simulator() { return simulator_; }

    // The simulator's state file, or "".
    std::string StatePath() const;
    // At the interpreter's exit: the state as it is, whatever a daemon thread
    // is still doing with the adapter.
    void SaveStateNow();

private:
    void Unregister();

    std::atomic<bool> busy_ = false;
    std::mutex life_;  // link_ and simulator_, against the save at exit
    std::unique_ptr<PythonTrace> trace_;
    std::unique_ptr<CServoUsb> link_;
    sim::SimulatedAdapter* simulator_ = nullptr;
};

using AdapterPtr = std::shared_ptr<Adapter>;

// The state files of the simulators open in this process.
std::vector<std::string> OpenStateFiles();

using AdapterClass = py::class_<Adapter, AdapterPtr>;

// With open() and devices(); the other parts add their calls to the class.
AdapterClass BindAdapter(py::module_& module);

}  // namespace quandor::python
