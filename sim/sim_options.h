#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quandor::sim {

// How long reports take on the simulated wire.
enum class Timing {
    None,  // no waiting at all; a read that can never be answered times out at once
    Full,  // full-speed USB: ~1 ms per feature report, input reports on the next 1 ms poll
    Low,   // low-speed USB: ~1 ms per feature report, input reports on the next 8 ms poll
};

// What the simulated adapter and its servo are, and which faults they show.
// Written as "key=value,key=value" on the command line (--simulate=...).
struct SimOptions {
    bool adapterPresent = true;  // adapter=none: Open finds nothing
    bool servoPresent = true;    // servo=none: nothing answers on the bus
    std::uint8_t id = 1;
    std::uint8_t version = 0x14;
    bool bigEndian = false;  // order=big: the servo holds words high byte first
    Timing timing = Timing::None;
    std::string statePath;  // state=PATH: registers and firmware persist as JSON
    // One run at a time holds the state file; another waits this long for it
    // before it gives up. Not an option of the list: tests shorten it.
    std::chrono::milliseconds stateWait{30000};
    std::function<void()> onStateWait;  // called once when the wait begins
    int speed = 1000;                   // speed=N: position units per second of the motion model
    // reach=LO:HI: the servo turns no further out than these positions (a
    // mechanical stop, a blocked horn): sent beyond, it stops there and
    // stands still.
    int reachMin = 0;
    int reachMax = 1023;
    // fleet=V1:V2:...: a row of servos of these firmware versions, one on the
    // bus at a time. A servo leaves at the first ping on the broadcast ID
    // after it was read or written (a batch run looking for it to be taken
    // away); the next one answers the third broadcast ping after that. Each
    // starts from its firmware's factory settings.
    std::vector<std::uint8_t> fleet;
    int versionAfterUpgrade = 0;  // newversion=V: a completed upgrade brings firmware V
    // bootloader: the servo's firmware is not whole (a transfer was given up
    // after its first block), so it runs only its bootloader until a
    // transfer completes. Given with state=PATH, it overrides the file.
    bool bootloaderOnly = false;
    // nostart: the bootloader takes every block, but the firmware it was
    // sent does not start: the servo stays in its bootloader (a bad image).
    bool firmwareNeverStarts = false;

    // Faults; 0 is off. Replies and blocks count from 1.
    int dropReply = 0;     // drop=K: the K-th reply never comes
    int lateReply = 0;     // late=K: the K-th reply comes after its read timed out
    int badSumReply = 0;   // badsum=K: the K-th reply has a wrong checksum
    int wrongIdReply = 0;  // wrongid=K: the K-th reply carries another ID
    int badLenReply = 0;   // badlen=K: the K-th reply has a wrong LEN
    int refuseReply = 0;   // refuse=K: the K-th reply carries error byte 0x08 (range error)
    int nakBlock = 0;      // nak=B: firmware block B is answered "again" once
    int stuckBlock = 0;    // stuck=B: firmware block B is answered "again" every time
    int unplugAfter = 0;   // unplug=K: after the K-th report (either way) the adapter is gone
    int replugMs = 0;      // replug=MS: it can be opened again MS ms of simulator time later

    // Which of id/version/order were given explicitly: they then override a
    // state file's values.
    bool idGiven = false;
    bool versionGiven = false;
    bool orderGiven = false;
};

// Parses the option list; an empty text gives the defaults. On a bad list
// the result holds a message that names the offending item.
std::variant<SimOptions, std::string> ParseSimOptions(std::string_view text);

// The options of text that describe the adapter and its servo, without the
// faults (a dropped reply, an unplug, a firmware that does not start, ...),
// for a command that a user runs next on the same simulated servo: with the
// faults it would fail again where this run failed. With a state file, the
// servo's ID, version and byte order are the file's and are left out too.
std::string OptionsForNextRun(std::string_view text);

// The keys, one per line with their meaning, for --help texts.
const char* SimOptionsHelp();

}  // namespace quandor::sim
