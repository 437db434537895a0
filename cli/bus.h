#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>

#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/op_status.h"

namespace quandor::cli {

// Adds --id, which read and write share.
CLI::Option* AddIdOption(CLI::App& command, int& id);

// Takes the adapter to the bus and picks the servo to address: the --id
// given, or else the one that answers a ping on the broadcast ID (with one
// servo on the bus that is the servo). Nothing, with a message, when the
// adapter refused or no servo answered.
std::optional<std::uint8_t> ServoOnBus(CServoUsb& link, const CLI::Option* idOption, int id);

// False, with "The adapter refused WHAT: REASON", when status failed.
bool AdapterTook(const OpStatus& status, const char* what);
bool AdapterTook(const LinkResult& result, const char* what);

// The program's message for a failed identification, then what a user
// needs to act on it (the servo's version, or the exchange that failed).
// Returns kExitDevice.
int ReportIdentifyFailure(const Identification& found, const ServoTable& table);

// A status packet whose error byte is not 0: the servo answered but did not
// do what it was asked. True, with "servo ID refused the WHAT: BITS", then.
// Check it before any other failure, which it is too.
bool ServoRefused(const LinkResult& result, const char* what);

}  // namespace quandor::cli
