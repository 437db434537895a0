#pragma once

#include <cstdint>
#include <stop_token>

#include "link/servo_usb.h"
#include "ops/op_status.h"
#include "table/servo_table.h"

namespace quandor {

// The servo found on the bus, or the step where looking for it stopped.
struct [[nodiscard]] BusServo {
    OpStatus status;
    std::uint8_t id = 0;  // the ID that answered; valid when status.Ok()
    // Nothing answered the ping but a bootloader (see LookForServo).
    bool bootloaderOnly = false;
};

// Takes the adapter off the test signal (pulse off, bus mode), so that
// packets reach the servo.
OpStatus EnterBusMode(CServoUsb& link);

// Enters bus mode and looks for
// the servo with a ping on the broadcast ID: with one servo on the bus, the
// servo that answers is the servo.
BusServo FindServoOnBus(CServoUsb& link);

// FindServoOnBus, and when no servo answers its ping, whether a servo
// answers only as its bootloader: a command that looks for a servo names
// that case rather than finding nothing.
BusServo LookForServo(CServoUsb& link);

// Which page takes the servo.
enum class IdentifyMode {
    Program = 0,   // torque off, run off
    Position = 1,  // torque on, run on, bus goal on, goal from the image
};

enum class IdentifyResult {
    Ok,
    NoServo,      // no answer to the ping, the read or a mode write
    OldFirmware,  // firmware below V1.2: nothing was written
};

struct [[nodiscard]] Identification {
    IdentifyResult result = IdentifyResult::Ok;
    OpStatus status;  // for NoServo, the exchange that failed and why
    // For NoServo: no servo answered the broadcast ping, but a bootloader
    // answers on ID 1 and nothing answers its reads there: the servo's
    // firmware is incomplete, most likely from an interrupted upgrade.
    bool bootloaderOnly = false;
};

// The message the user is shown for a failed identification ("" for Ok).
const char* MessageFor(IdentifyResult result);

// After a broadcast ping that no servo answered: pings the bootloader's
// ID 1 and, when something answers, reads a register there, which only a
// servo running its firmware answers. True when the bootloader alone
// answers; false when nothing does, or when a running servo with ID 1
// answers (its reply to the broadcast ping was merely lost). The adapter
// must be in bus mode.
bool AnswersOnlyAsBootloader(CServoUsb& link);

// Puts the adapter in bus mode, finds the servo, reads addresses 0..2 into
// the image, checks the firmware version and writes the mode registers for
// the page being entered. When no servo answers the ping it asks, after
// that ping, whether the servo answers only as its bootloader. The image is updated on the way
// (ServoId, addresses 0..2, each register before it is written). A stop
// asked for ends it before its next exchange, as finding no servo.
Identification IdentifyServo(CServoUsb& link, ServoTable& table, IdentifyMode mode,
                             std::stop_token stop = {});

}  // namespace quandor
