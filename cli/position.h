#pragma once

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "link/servo_usb.h"
#include "table/servo_table.h"

namespace quandor::cli {

// The position page's commands, under "position".
void AddPositionGoal(CLI::App& position, CommandList& commands);
void AddPositionTorque(CLI::App& position, CommandList& commands);
void AddPositionMonitor(CLI::App& position, CommandList& commands);
void AddPositionCycle(CLI::App& position, CommandList& commands);

// Takes the servo for the position page as entering the page does: torque,
// run and bus goal on, and the image's goal sent. False, with the page's
// message and the reason, when the servo is not found or too old.
bool TakeServoForPosition(CServoUsb& link, ServoTable& table);

// A failed exchange, the servo's refusal included: the page's message, then
// the step and why. True when it printed.
bool ExchangeFailed(const LinkResult& result, const char* message, const char* what);

}  // namespace quandor::cli
