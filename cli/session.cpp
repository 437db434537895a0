/*
 * Sets up the link that one command runs on and winds it up afterwards. Start chooses the
 * transport and creates the link, Open opens it, and Finish saves the simulator's state. The order
 * matters: Open and Link dereference link_, which is null until Start has succeeded. simulator_ is
 * a plain pointer that the session does not delete, and its being null is how the other methods
 * recognise the real adapter.
 */
#include "cli/session.h"

#include <cstdio>
#include <variant>

#include "cli/exit_codes.h"
#include "link/hidapi/hidapi_transport.h"
#include "ops/outcome_words.h"
#include "sim/sim_options.h"
#include "sim/simulated_adapter.h"
#include "transport/transport_choice.h"

namespace quandor::cli {

Session::Session() = default;
Session::~Session() = default;

int Session::Start(const GlobalOptions& options) {
    options_ = options;
    // Left empty, it asks ChooseTransport for the real adapter.
    std::optional<sim::SimOptions> simulate;
    if (options.simulate) {
        auto parsed = sim::ParseSimOptions(options.simOptions);
        if (const auto* problem = std::get_if<std::string>(&parsed)) {
            std::fprintf(stderr, "--simulate: %s\n%s", problem->c_str(), sim::SimOptionsHelp());
            return kExitUsage;
        }
        simulate = std::get<sim::SimOptions>(parsed);
        // Path and wait are copied into the closure, so it does not refer back to the object that
        // stores it. The division drops the remainder: a count of 2500 is shown as 2 s.
        simulate->onStateWait = [path = simulate->statePath, wait = simulate->stateWait] {
            std::fprintf(stderr,
                         "waiting for another run to finish with the simulator state file %s "
                         "(up to %lld s)\n",
                         path.c_str(), static_cast<long long>(wait.count() / 1000));
        };
    }
    TransportChoice choice =
        ChooseTransport(simulate, [] { return std::make_unique<HidapiTransport>(); });
    if (!choice.error.empty()) {
        std::fprintf(stderr, "%s\n", choice.error.c_str());
        return kExitBadFile;
    }
    simulator_ = choice.simulator;
    // Scripts act on the exit status: a step the servo refused is a failed step.
    link_ = std::make_unique<CServoUsb>(std::move(choice.transport), ServoRefusal::Failure);
    // The link keeps a pointer to a member of this session, which is one reason a session must not
    // be copied.
    if (options.trace) link_->SetObserver(&trace_);
    return kExitOk;
}

int Session::Open() {
    const OpenResult opened = link_->Open();
    if (opened.opened) return kExitOk;
    const Explanation why = ExplainOpenFailure(opened.problem);
    std::fprintf(stderr, "%s\n", why.message.c_str());
    if (!why.detail.empty()) std::fprintf(stderr, "%s\n", why.detail.c_str());
    return kExitDevice;
}

void Session::PrintServoLine() const {
    if (!simulator_) return;
    const sim::PulseOutput line = simulator_->Pulse();
    // The adjust byte is read as signed: 0xFB prints as -5, not 251.
    std::printf("servo line: %s, output %s, width %u us, period %u us, adjust %d us\n",
                line.pulseMode ? "pulse mode" : "bus mode", line.outputOn ? "on" : "off",
                line.width, line.period, static_cast<std::int8_t>(line.adjust));
    // The line carries the signal all the same; what takes it is the servo.
    if (line.pulseMode && line.outputOn && !line.drivesServo)
        std::printf("the signal drives no servo: %s\n",
                    simulator_->ServoSnapshot().Present()
                        ? "it runs only its bootloader until a firmware flash completes"
                        : "none is on the line");
}

int Session::Finish(int code) {
    if (!simulator_ || simulator_->Options().statePath.empty()) return code;
    std::string problem;
    if (simulator_->SaveState(&problem)) return code;
    std::fprintf(stderr, "Could not save the simulator's state: %s\n", problem.c_str());
    // An earlier failure keeps its status: 2 stays 2 when the save fails too, and only 0 becomes
    // 3.
    return code == kExitOk ? kExitBadFile : code;
}

}  // namespace quandor::cli
