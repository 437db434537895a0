#pragma once

#include <memory>
#include <string>

#include "cli/trace.h"
#include "link/servo_usb.h"

namespace quandor::sim {
class SimulatedAdapter;
}

namespace quandor::cli {

struct GlobalOptions {
    bool simulate = false;
    std::string simOptions;  // the text after --simulate=
    bool trace = false;
};

// The link one command runs on: the real adapter, or the simulated one with
// --simulate. Each step prints its own message when it fails and returns the
// exit code to end with.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Start(const GlobalOptions& options);
    // The program's message, and the reason, when no adapter is found.
    int Open();
    // Saves the simulator's state file, so that a failed save is reported
    // rather than lost in a destructor. Returns code, or kExitBadFile.
    int Finish(int code);

    // With --simulate, what the servo's signal line now gets from the adapter.
    void PrintServoLine() const;

    CServoUsb& Link() { return *link_; }
    const GlobalOptions& Options() const { return options_; }
    // Null on the real adapter.
    sim::SimulatedAdapter* Simulator() { return simulator_; }

private:
    GlobalOptions options_;
    TraceObserver trace_;  // declared before the link, which points at it
    std::unique_ptr<CServoUsb> link_;
    sim::SimulatedAdapter* simulator_ = nullptr;
};

}  // namespace quandor::cli
