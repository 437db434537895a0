/*
 * Brings servo and adapter back to a known output state. GiveServoToPulseControl works over the
 * bus and ResumeSignal takes the adapter out of bus use, so the servo is given back first when
 * both are needed.
 */
#include "ops/restore_output.h"

#include "link/instructions.h"
#include "ops/identify.h"
#include "ops/register_write.h"

namespace quandor {

OpStatus GiveServoToPulseControl(CServoUsb& link, ServoTable& table) {
    const BusServo found = FindServoOnBus(link);
    if (!found.status.Ok()) return found.status;
    // The ID must be in the image before the loop, since WriteRegister8 takes the servo to address
    // from there.
    table[reg::ServoId] = found.id;
    OpStatus status;
    for (const auto& [address, value] : {std::pair{reg::RunEnable, std::uint8_t{1}},
                                         std::pair{reg::BusGoalEnable, std::uint8_t{0}},
                                         std::pair{reg::TorqueEnable, std::uint8_t{1}}}) {
        const LinkResult r = WriteRegister8(link, table, address, value);
        // Testing status as well keeps a later failure from replacing the first one.
        if (!r.Ok() && status.Ok()) status = OpStatus::Failed(Step::Write(address), r);
    }
    return status;
}

OpStatus ResumeSignal(CServoUsb& link, const SignalState& signal) {
    if (const LinkResult r = link.AdapterCommand(INST_PULSE_MODE); !r.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::PulseMode), r);
    // With the output held off, pulse mode alone counts as success; no setting and no pulse-off
    // command goes out.
    if (!signal.outputOn) return {};
    if (const PulseSent s = SendPulseWidth(link, signal.width); !s.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::PulseWidth), s.link);
    if (const PulseSent s = SendPeriod(link, signal.period); !s.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::Period), s.link);
    if (const PulseSent s = SendAdjust(link, signal.adjust); !s.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::Adjustment), s.link);
    // Comes last, so that the output starts with the settings just sent.
    if (const LinkResult r = SetPulseOutput(link, true); !r.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::PulseOn), r);
    return {};
}

OpStatus RestoreAdapter(CServoUsb& link, const AdapterState& state) {
    switch (state.mode) {
        case AdapterState::Mode::Pulse:
            return ResumeSignal(link, state.signal);
        case AdapterState::Mode::Bus:
            return EnterBusMode(link);
        case AdapterState::Mode::Untouched:
            break;
    }
    return {};
}

}  // namespace quandor
