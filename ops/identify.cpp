/*
 * Finds the servo on the bus and prepares it for the page that takes it. FindServoOnBus enters bus
 * mode and then pings the broadcast ID, and the ID that replies is used for what follows.
 * IdentifyServo builds on it: it reads the first registers, checks the firmware and only then
 * writes the mode registers. Each of these stops at the first exchange that fails and hands back
 * that step with the link's result.
 */
#include "ops/identify.h"

#include "link/instructions.h"
#include "ops/outcome_words.h"
#include "ops/register_write.h"

namespace quandor {

OpStatus EnterBusMode(CServoUsb& link) {
    // The order counts: when pulse off fails, bus mode is not attempted, and the status names the
    // command that stopped the sequence.
    if (const LinkResult r = link.AdapterCommand(INST_PULSE_OFF); !r.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::PulseOff), r);
    if (const LinkResult r = link.AdapterCommand(INST_BUS_MODE); !r.Ok())
        return OpStatus::Failed(Step::Adapter(StepKind::BusMode), r);
    return {};
}

BusServo FindServoOnBus(CServoUsb& link) {
    if (OpStatus s = EnterBusMode(link); !s.Ok()) return {std::move(s)};
    const LinkResult ping = link.Ping(BROADCAST_ID);
    if (!ping.Ok()) return {OpStatus::Failed(Step::Ping(BROADCAST_ID), ping)};
    return {{}, ping.replyId};
}

bool AnswersOnlyAsBootloader(CServoUsb& link) {
    if (!link.Ping(kBootloaderId).Ok()) return false;
    std::uint8_t first = 0;
    // The byte itself is thrown away; only whether the read succeeds matters, since the ping alone
    // cannot tell a bootloader from a running servo.
    return !link.Read(kBootloaderId, 0, std::span(&first, 1)).Ok();
}

BusServo LookForServo(CServoUsb& link) {
    BusServo found = FindServoOnBus(link);
    // Only when the bus was reached and nothing answered there: an adapter
    // that refused bus mode, or a servo that refused the ping, has nothing
    // to ask.
    const auto& failed = found.status.failed;
    // The tests run from cheap to costly. AnswersOnlyAsBootloader sends packets, so it stands last
    // and is not reached when a servo was found.
    found.bootloaderOnly = failed && failed->kind == StepKind::Ping &&
                           found.status.link.error == LinkError::Timeout &&
                           AnswersOnlyAsBootloader(link);
    return found;
}

const char* MessageFor(IdentifyResult result) {
    switch (result) {
        case IdentifyResult::Ok:
            return "";
        case IdentifyResult::NoServo:
            return kNoFindServo;
        case IdentifyResult::OldFirmware:
            return "please upgrade to V1.2 or above";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new result is left out.
    return "";
}

Identification IdentifyServo(CServoUsb& link, ServoTable& table, IdentifyMode mode,
                             std::stop_token stop) {
    // A stop passes an empty status, so status.Ok() is then true although no servo was taken.
    // Callers must judge by result, not by status.
    auto noServo = [](OpStatus status) {
        return Identification{IdentifyResult::NoServo, std::move(status)};
    };

    if (stop.stop_requested()) return noServo({});
    const BusServo found = FindServoOnBus(link);
    if (!found.status.Ok()) {
        Identification none = noServo(found.status);
        // Only when the bus was reached: an adapter that refused bus mode
        // has nothing to ask.
        const auto& failed = found.status.failed;
        none.bootloaderOnly = failed && failed->kind == StepKind::Ping && !stop.stop_requested() &&
                              AnswersOnlyAsBootloader(link);
        return none;
    }
    if (stop.stop_requested()) return noServo({});
    table[reg::ServoId] = found.id;
    const LinkResult read = link.Read(found.id, 0, std::span(table.data(), 3));
    // The step's bounds are inclusive: three bytes from address 0 end at address 2.
    if (!read.Ok()) return noServo(OpStatus::Failed(Step::Read(0, 2), read));
    // Checked before the first write, so older firmware keeps its registers as they were. The
    // status stays empty because no exchange failed.
    if (table[reg::FirmwareVersion] < kMinFirmwareVersion) return {IdentifyResult::OldFirmware, {}};

    auto write8 = [&](std::uint8_t address, std::uint8_t value) {
        const LinkResult r = WriteRegister8(link, table, address, value);
        return r.Ok() ? OpStatus{} : OpStatus::Failed(Step::Write(address), r);
    };
    const auto on = static_cast<std::uint8_t>(mode == IdentifyMode::Position ? 1 : 0);
    // Both registers get the same value, torque first: 1 and 1 for Position, 0 and 0 for Program.
    // A stop or failure at the second leaves the first already written.
    for (const std::uint8_t address : {reg::TorqueEnable, reg::RunEnable}) {
        if (stop.stop_requested()) return noServo({});
        if (OpStatus s = write8(address, on); !s.Ok()) return noServo(std::move(s));
    }
    if (mode == IdentifyMode::Program) return {};
    if (OpStatus s = write8(reg::BusGoalEnable, 1); !s.Ok()) return noServo(std::move(s));
    // The goal sent is the one the image holds, so in Position mode the caller decides through the
    // image where the servo is told to go.
    const LinkResult goal =
        WriteRegister16(link, table, reg::GoalPosition, table.Get16(reg::GoalPosition));
    if (!goal.Ok()) return noServo(OpStatus::Failed(Step::Write(reg::GoalPosition), goal));
    return {};
}

}  // namespace quandor
