#pragma once

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "table/servo_table.h"

namespace quandor::cli {

// The position page's commands, under "position".
void AddPositionGoal(CLI::App& position, CommandList& commands);
void AddPositionTorque(CLI::App& position, CommandList& commands);
void AddPositionMonitor(CLI::App& position, CommandList& commands);
void AddPositionCycle(CLI::App& position, CommandList& commands);

// The image as the program holds it before its first identification: zeros,
// the reset values, and the goal in the middle of the travel.
ServoTable PositionStartTable();

// Takes the servo for the position page as entering the page does: torque,
// run and bus goal on, and the image's goal sent. False, with the page's
// message, when the servo is not found or too old.
bool TakeServoForPosition(CServoUsb& link, ServoTable& table);

}  // namespace quandor::cli
