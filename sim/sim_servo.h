#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/sim_options.h"

namespace quandor::sim {

// The virtual servo: its control table in its own byte order, a motion model
// and a bootloader. Not thread-safe on its own; SimulatedAdapter serialises
// access.
class SimServo {
public:
    static constexpr std::size_t kRegisters = 128;

    SimServo(const SimOptions& options, SimClock& clock);

    // The registers as a servo of that firmware leaves the factory: the
    // program's reset values, torque and run on, standing at the centre.
    void FactorySettings(std::uint8_t version, std::uint8_t id, bool bigEndian);

    // A checked instruction packet for the servo (ping, read, write); the
    // reply packet, or nothing when the servo stays silent.
    std::optional<std::vector<std::uint8_t>> Handle(const std::vector<std::uint8_t>& packet);
    // The adapter passes these on in bus mode.
    void EnterBoot();
    std::optional<std::vector<std::uint8_t>> HandleBootData(const std::vector<std::uint8_t>& data);
    // Power comes back (the adapter plugged in again): a transfer in
    // progress is lost, and the servo starts what it has, its firmware or,
    // when that is not whole, only its bootloader.
    void PowerUp();

    bool Present() const { return present_; }
    // Taken off the bus or put back (a row of servos on one adapter).
    void SetPresent(bool present) { present_ = present; }
    std::uint8_t Id() const { return regs_[3]; }
    bool HighByteFirst() const { return regs_[1] != 0; }
    std::uint8_t Version() const { return regs_[2]; }

    // Raw registers as the servo holds them.
    std::uint8_t Reg(std::uint8_t address) const { return regs_[address]; }
    void SetReg(std::uint8_t address, std::uint8_t value) { regs_[address] = value; }
    const std::array<std::uint8_t, kRegisters>& Registers() const { return regs_; }
    void SetRegisters(const std::vector<std::uint8_t>& bytes);
    // A word in the servo's byte order, decoded / encoded.
    std::int16_t Word(std::uint8_t address) const;
    void SetWord(std::uint8_t address, std::int16_t value);

    // The image the bootloader received, block by block.
    const std::vector<std::uint8_t>& Firmware() const { return firmware_; }
    void SetFirmware(std::vector<std::uint8_t> image) { firmware_ = std::move(image); }
    int BlocksTaken() const { return blocksTaken_; }
    // Whether the servo holds a whole firmware and runs it. The bootloader
    // overwrites the old one as it takes block 1, so from then until it has
    // taken the last block there is none: the servo runs only its
    // bootloader, which answers the ping on ID 1 and boot data and nothing
    // else, and takes no signal from the pulse output.
    bool FirmwareComplete() const { return firmwareComplete_; }
    void SetFirmwareComplete(bool complete) { firmwareComplete_ = complete; }

    // Brings the live registers up to the simulator's time.
    void UpdateMotion();

private:
    enum class Boot { Off, Starting, WaitStart, Blocks, Done };

    std::vector<std::uint8_t> Status(std::uint8_t error, const std::vector<std::uint8_t>& params,
                                     std::uint8_t id) const;

    SimClock* clock_;  // a pointer, so a servo can be replaced by a fresh one
    bool present_;
    int speed_;
    int reachMin_;
    int reachMax_;
    int nakBlock_;
    int stuckBlock_;
    int versionAfterUpgrade_;  // 0: an upgrade keeps the version
    bool firmwareNeverStarts_;
    bool nakDone_ = false;
    std::array<std::uint8_t, kRegisters> regs_{};
    double position_ = 512;
    SimClock::time_point lastMotion_;

    Boot boot_ = Boot::Off;
    SimClock::time_point bootReadyAt_;
    int expectedBlock_ = 1;
    int blocksTaken_ = 0;
    bool firmwareComplete_;
    std::vector<std::uint8_t> firmware_;
};

}  // namespace quandor::sim
