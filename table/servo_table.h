#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace quandor {

// The image keeps 16-bit fields in host order and the servo's low-byte-first
// order is the one that needs no swap, which only holds on a little-endian
// host. Every platform the program is built for is one.
static_assert(std::endian::native == std::endian::little,
              "the table image assumes a little-endian host");

constexpr std::size_t kTableSize = 68;

// Register addresses: the byte offset of a field in the image is its address
// on the bus.
namespace reg {
constexpr std::uint8_t ByteOrderFlag = 1;
constexpr std::uint8_t FirmwareVersion = 2;
constexpr std::uint8_t ServoId = 3;
constexpr std::uint8_t DeadBandA = 9;
constexpr std::uint8_t DeadBandB = 10;
constexpr std::uint8_t PGainA = 11;
constexpr std::uint8_t PGainB = 12;
constexpr std::uint8_t AccOrD = 13;
constexpr std::uint8_t DccOrI = 15;
constexpr std::uint8_t Punch = 17;
constexpr std::uint8_t Torque = 19;
constexpr std::uint8_t CycleMode = 21;
constexpr std::uint8_t Reserved22 = 22;
constexpr std::uint8_t MinAngle = 24;
constexpr std::uint8_t MaxAngle = 26;
constexpr std::uint8_t FailSafeAngle = 30;
constexpr std::uint8_t Direction = 32;
constexpr std::uint8_t FailSafe = 33;
constexpr std::uint8_t Resolution = 34;
constexpr std::uint8_t MaxPulse = 35;
constexpr std::uint8_t MinPulse = 37;
constexpr std::uint8_t CenterPulse = 39;
constexpr std::uint8_t ReloadTime = 41;
constexpr std::uint8_t OverloadTime = 42;
constexpr std::uint8_t Ra = 43;
constexpr std::uint8_t TorqueEnable = 50;
constexpr std::uint8_t RunEnable = 52;
constexpr std::uint8_t BusGoalEnable = 53;
constexpr std::uint8_t GoalPosition = 55;
constexpr std::uint8_t PresentPosition = 59;
constexpr std::uint8_t PresentSpeed = 61;
constexpr std::uint8_t PresentTorque = 63;
}  // namespace reg

// One row per named field: the device facts as data.
struct FieldRow {
    std::uint8_t address;
    std::uint8_t width;  // 1 or 2
    const char* name;
    bool swapped;  // exchanged by SwapWords when the servo holds words high byte first
};

std::span<const FieldRow> FieldRows();
const FieldRow* FindField(std::uint8_t address);

// What READ fetches and a parameter file holds; what WRITE sends and a loaded
// file replaces.
struct Block {
    std::uint8_t address;
    std::uint8_t count;
};
constexpr Block kSettingsBlock{0, 50};
constexpr Block kWritableBlock{6, 44};

// The 68-byte image of the servo's control table. 2-byte fields are native
// signed 16-bit integers, many at odd addresses, so they are read and written
// through Get16/Set16 rather than by casting.
struct ServoTable {
    std::array<std::uint8_t, kTableSize> bytes{};

    std::uint8_t& operator[](std::size_t address) { return bytes[address]; }
    std::uint8_t operator[](std::size_t address) const { return bytes[address]; }
    std::int16_t Get16(std::uint8_t address) const;
    void Set16(std::uint8_t address, std::int16_t value);
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }

    bool ServoHighByteFirst() const { return bytes[reg::ByteOrderFlag] != 0; }
};

// Exchanges the bytes of the nine 16-bit settings (17, 19, 22, 24, 26, 30,
// 35, 37, 39) in place. Twice restores the image.
void SwapWords(ServoTable& table);

// Stores the defaults; the pulse end points follow the scheme of the firmware
// version that the image holds. Addresses 0..3, 6..8, 14, 16, 28, 29 and
// 44..67 keep their values.
void ResetDefaults(ServoTable& table);

// The positions a servo takes as its goal, and reports.
constexpr int kMinPosition = 0;
constexpr int kMaxPosition = 1023;

// The goal the position page starts from: the middle of the travel.
constexpr std::int16_t kMiddlePosition = 511;

// The image as the program holds it before its first identification: zeros,
// the reset values, and the goal in the middle of the travel.
ServoTable StartingTable();

// The two bytes to send for a 16-bit value, in the servo's order.
std::array<std::uint8_t, 2> ToServoOrder(std::int16_t value, bool highByteFirst);
// A 16-bit value from two bytes as the servo sent them.
std::int16_t FromServoOrder(const std::uint8_t* bytes, bool highByteFirst);

// Firmware version rules. All compare the unsigned version byte.
constexpr std::uint8_t kMinFirmwareVersion = 0x12;

enum class PulseScheme {
    Absolute,  // end points are pulse widths, 500..2500
    Relative,  // distances from the centre, 300..900; centre offset -200..200
};
PulseScheme PulseSchemeFor(std::uint8_t version);

enum class GainLabelling {
    AccDcc,  // "P", "ACC", "DCC", "RA", all editable
    DI,      // "P", "D", "I", "RA"; "I" and "RA" disabled
};
GainLabelling GainLabellingFor(std::uint8_t version);

// 1 for versions below 0x20, 2 for 0x2x, 3 for 0x3x, 4 for 0x4x; 0 (no
// family) for 0x50 and above.
int VersionFamily(std::uint8_t version);

// Dead band setting 1..5 stored as a split of setting - 1 over the two
// halves, the first taking the larger half.
std::pair<std::uint8_t, std::uint8_t> SplitDeadBand(int setting);
int DeadBandSetting(std::uint8_t a, std::uint8_t b);

const char* Describe(PulseScheme scheme);
const char* Describe(GainLabelling labelling);

}  // namespace quandor
