#include "sim/sim_servo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "firmware/boot_protocol.h"
#include "firmware/upgrade_block.h"
#include "link/instructions.h"
#include "link/packet.h"
#include "link/servo_status.h"
#include "table/servo_table.h"

namespace quandor::sim {

namespace {
// The bootloader takes blocks only this long after the boot command; the
// program waits 100 ms, so a little slack keeps real-time runs reliable.
constexpr auto kBootStartDelay = std::chrono::milliseconds(90);

}  // namespace

SimServo::SimServo(const SimOptions& options, SimClock& clock)
    : clock_(&clock),
      present_(options.servoPresent),
      speed_(options.speed),
      reachMin_(options.reachMin),
      reachMax_(options.reachMax),
      nakBlock_(options.nakBlock),
      stuckBlock_(options.stuckBlock),
      versionAfterUpgrade_(options.versionAfterUpgrade),
      firmwareNeverStarts_(options.firmwareNeverStarts),
      lastMotion_(clock.Now()),
      firmwareComplete_(!options.bootloaderOnly) {
    FactorySettings(options.version, options.id, options.bigEndian);
}

void SimServo::FactorySettings(std::uint8_t version, std::uint8_t id, bool bigEndian) {
    // The same defaults the program resets a table to.
    ServoTable t;
    t[reg::FirmwareVersion] = version;
    ResetDefaults(t);
    t[reg::ByteOrderFlag] = bigEndian ? 1 : 0;
    t[reg::ServoId] = id;
    t[reg::TorqueEnable] = 1;
    t[reg::RunEnable] = 1;
    if (bigEndian) SwapWords(t);
    regs_.fill(0);
    std::copy(t.bytes.begin(), t.bytes.end(), regs_.begin());
    SetWord(reg::GoalPosition, 512);
    SetWord(reg::PresentPosition, 512);
    position_ = 512;
    lastMotion_ = clock_->Now();
}

void SimServo::SetRegisters(const std::vector<std::uint8_t>& bytes) {
    regs_.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), regs_.size()), regs_.begin());
    position_ = std::clamp<int>(Word(reg::PresentPosition), 0, 1023);
    lastMotion_ = clock_->Now();
}

std::int16_t SimServo::Word(std::uint8_t address) const {
    return FromServoOrder(regs_.data() + address, HighByteFirst());
}

void SimServo::SetWord(std::uint8_t address, std::int16_t value) {
    const auto b = ToServoOrder(value, HighByteFirst());
    regs_[address] = b[0];
    regs_[address + 1u] = b[1];
}

void SimServo::UpdateMotion() {
    const auto now = clock_->Now();
    const double dt = std::chrono::duration<double>(now - lastMotion_).count();
    lastMotion_ = now;
    // Beyond its reach the servo stops at the stop; one that stands beyond
    // it already can still come back.
    const double goal = std::clamp<double>(std::clamp<int>(Word(reg::GoalPosition), 0, 1023),
                                           std::min<double>(reachMin_, position_),
                                           std::max<double>(reachMax_, position_));
    double velocity = 0;
    if (regs_[reg::TorqueEnable] && dt > 0) {
        const double step = speed_ * dt;
        const double direction = goal > position_ ? 1 : -1;
        position_ = std::abs(goal - position_) <= step ? goal : position_ + direction * step;
        // The speed the servo runs at now: full speed until it stands at the goal.
        if (position_ != goal) velocity = direction * speed_;
    }
    SetWord(reg::PresentPosition, static_cast<std::int16_t>(std::lround(position_)));
    SetWord(reg::PresentSpeed, static_cast<std::int16_t>(std::lround(velocity)));
    // A load that grows with the effort: holding costs a little, moving more.
    const int load = regs_[reg::TorqueEnable] ? 20 + static_cast<int>(std::abs(velocity) / 4) : 0;
    SetWord(reg::PresentTorque, static_cast<std::int16_t>(std::min(load, 1023)));
}

std::vector<std::uint8_t> SimServo::Status(std::uint8_t error,
                                           const std::vector<std::uint8_t>& params,
                                           std::uint8_t id) const {
    std::vector<std::uint8_t> p = BuildPacket(id, error, params);
    return p;
}

std::optional<std::vector<std::uint8_t>> SimServo::Handle(const std::vector<std::uint8_t>& packet) {
    if (!present_ || packet.size() < 6) return std::nullopt;
    const std::uint8_t id = packet[2];
    const std::uint8_t instr = packet[4];
    const std::vector<std::uint8_t> params(packet.begin() + 5, packet.end() - 1);
    UpdateMotion();

    // The bootloader's ID answers a ping whatever the servo's own ID is, so
    // the upgrade can find it.
    if (instr == INST_PING && id == kBootloaderId) return Status(0, {}, kBootloaderId);
    // The bootloader alone knows nothing of the servo's own ID or table.
    if (!firmwareComplete_) return std::nullopt;
    if (id != Id() && id != BROADCAST_ID) return std::nullopt;
    const bool broadcast = id == BROADCAST_ID;
    const std::uint8_t me = Id();

    switch (instr) {
        case INST_PING:
            return Status(0, {}, me);
        case INST_READ: {
            if (broadcast) return std::nullopt;
            if (params.size() != 2) return Status(kErrorInstruction, {}, me);
            const unsigned address = params[0], count = params[1];
            if (address + count > kRegisters) return Status(kErrorRange, {}, me);
            return Status(
                0,
                std::vector<std::uint8_t>(regs_.begin() + address, regs_.begin() + address + count),
                me);
        }
        case INST_WRITE: {
            if (params.empty())
                return broadcast ? std::nullopt : std::optional(Status(kErrorInstruction, {}, me));
            const unsigned address = params[0];
            const std::size_t count = params.size() - 1;
            std::uint8_t error = 0;
            if (address + count > kRegisters) {
                error = kErrorRange;
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    // Byte order, version and model are fixed in the servo:
                    // writing them is an instruction it does not take.
                    if (address + i <= reg::FirmwareVersion) {
                        error |= kErrorInstruction;
                        continue;
                    }
                    regs_[address + i] = params[1 + i];
                }
            }
            // A new goal starts moving from where the servo stands now.
            lastMotion_ = clock_->Now();
            if (broadcast) return std::nullopt;
            return Status(error, {}, me);  // from the old ID when the ID was just changed
        }
        default:
            return broadcast ? std::nullopt : std::optional(Status(kErrorInstruction, {}, me));
    }
}

void SimServo::PowerUp() {
    boot_ = Boot::Off;
}

void SimServo::EnterBoot() {
    if (!present_) return;
    boot_ = Boot::Starting;
    bootReadyAt_ = clock_->Now() + kBootStartDelay;
}

std::optional<std::vector<std::uint8_t>> SimServo::HandleBootData(
    const std::vector<std::uint8_t>& data) {
    if (!present_ || boot_ == Boot::Off) return std::nullopt;
    if (boot_ == Boot::Starting) {
        if (clock_->Now() < bootReadyAt_) return std::nullopt;  // still starting: silent
        boot_ = Boot::WaitStart;
    }
    auto answer = [this](std::uint8_t a) { return Status(0, {a}, kBootloaderId); };

    if (boot_ == Boot::WaitStart) {
        if (data.size() != 1 || data[0] != kBootStartByte) return answer(kBootAgain);
        boot_ = Boot::Blocks;
        expectedBlock_ = 1;
        blocksTaken_ = 0;
        return answer(kBootAck);
    }

    if (data.size() != boot_block::kSize) return answer(kBootAgain);
    const int n = data[boot_block::kNumber];
    const bool numberOk = data[boot_block::kNumberComplement] == static_cast<std::uint8_t>(255 - n);
    const std::uint16_t crc = BlockCrc(std::span<const std::uint8_t, boot_block::kSize>(data));
    const bool crcOk =
        data[boot_block::kCrc] == (crc >> 8) && data[boot_block::kCrc + 1] == (crc & 0xFF);
    const std::uint8_t marker = data[boot_block::kMarker];
    const bool markerOk = marker == kMarkerLast || marker == kMarkerMore;
    if (!numberOk || !crcOk || !markerOk) return answer(kBootAgain);

    // The acknowledgement of the block before may have been lost: take the
    // repeat without storing it twice.
    if (n == expectedBlock_ - 1 && n > 0) return answer(kBootAck);
    if (n != expectedBlock_) return answer(kBootAgain);
    if (n == stuckBlock_) return answer(kBootAgain);
    if (n == nakBlock_ && !nakDone_) {
        nakDone_ = true;
        return answer(kBootAgain);
    }
    if (n == 1) {
        // Block 1 goes over the old firmware: until the last block is in,
        // the servo has none to run. A transfer given up before this point
        // leaves the old one whole.
        firmwareComplete_ = false;
        firmware_.clear();
    }
    const std::size_t offset = static_cast<std::size_t>(n - 1) * kBlockDataSize;
    if (firmware_.size() < offset + kBlockDataSize) firmware_.resize(offset + kBlockDataSize, 0xFF);
    std::memcpy(firmware_.data() + offset, data.data() + boot_block::kData, kBlockDataSize);
    ++expectedBlock_;
    ++blocksTaken_;
    if (marker == kMarkerLast) {
        firmwareComplete_ = !firmwareNeverStarts_;
        boot_ = Boot::Off;
        // The new firmware starts from its own defaults, as a fresh one
        // does; the ID and the byte order stay with the servo.
        FactorySettings(
            versionAfterUpgrade_ ? static_cast<std::uint8_t>(versionAfterUpgrade_) : Version(),
            Id(), HighByteFirst());
    }
    return answer(kBootAck);
}

}  // namespace quandor::sim
