#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>

#include "link/servo_usb.h"

namespace quandor::cli {

// Takes the adapter off the test signal so that packets reach the servo, as
// the program page does before it talks to the servo. False, with a message,
// when the adapter refused the command.
bool EnterBusMode(CServoUsb& link);

// Adapter commands draw no reply, so a refused report is the only failure
// there is to see: false, with a message naming what, when the last command
// was refused.
bool AdapterTook(const CServoUsb& link, const char* what);

// Adds --id, which read and write share.
CLI::Option* AddIdOption(CLI::App& command, int& id);

// The servo to address: the --id given, or else the one that answers a ping
// on the broadcast ID (with one servo on the bus that is the servo). Nothing,
// with a message, when no servo answers.
std::optional<std::uint8_t> ResolveServoId(CServoUsb& link, const CLI::Option* idOption, int id);

}  // namespace quandor::cli
