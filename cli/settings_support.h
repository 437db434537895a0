#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "ops/identify.h"
#include "ops/op_result.h"
#include "ops/program_servo.h"
#include "ops/settings_transfer.h"
#include "table/parameter_file.h"
#include "table/servo_table.h"
#include "table/settings_diff.h"
#include "table/settings_fields.h"

namespace quandor::cli {

// What the settings commands share: finding the servo as the program page
// does, reading its settings, printing them by name, and the messages.

// Identifies the servo for the program page (torque and run off, the adapter
// left in bus mode) into a fresh image. kExitOk, or the exit code after a
// message.
int IdentifyForSettings(CServoUsb& link, ServoTable& table);

// READ into the image; the result keeps the bytes as they came. kExitOk, or
// kExitDevice after a message.
int ReadFromServo(CServoUsb& link, ServoTable& table, ReadSettingsResult& result);
// "Read Servo Fail!" with the servo and the exchange it stopped at; kExitDevice.
int ReportReadFailure(const OpResult& result, const ServoTable& table);

// The settings of the block (addresses 1..49 that have a name) with their
// units, one per line; or one JSON object keyed by the field names.
void PrintSettings(const ServoTable& table, bool json);

// The program page's log entries, one line each (multi-line entries keep
// their lines).
void PrintLog(const LogEntries& log);

// Each field of a file that the page's rules change before it is written,
// one per line: "Punch: file 1000, sent 511".
void PrintAdjusted(const std::vector<FieldDifference>& adjusted);

// An operation's failure: its log entry, and on standard error the exchange
// it stopped at and why. kExitDevice.
int ReportFailure(const OpResult& result);

// A file problem on standard error, naming the file; kExitBadFile.
int ReportFileProblem(const FileResult& result, const std::filesystem::path& path,
                      const ServoTable& servo, const ParameterBytes* fileBytes);

// What `settings write` prints for one servo programmed from a file: the
// page's log, and on a failure its message and why. The exit status.
int ReportProgramResult(const ProgramResult& result, const std::string& file,
                        const ParameterBytes& bytes);
// The failure in one line, for a batch log ("Firmware Version error"); ""
// when the servo was programmed and verified.
std::string ProgramFailureDetail(const ProgramResult& result, const std::string& file,
                                 const ParameterBytes& bytes);

// The subcommands of `settings`, each in its own cmd_settings_*.cpp.
void AddSettingsRead(CLI::App& settings, CommandList& commands);
void AddSettingsShow(CLI::App& settings, CommandList& commands);
void AddSettingsWrite(CLI::App& settings, CommandList& commands);
void AddSettingsSet(CLI::App& settings, CommandList& commands);
void AddSettingsReset(CLI::App& settings, CommandList& commands);
void AddSettingsDiff(CLI::App& settings, CommandList& commands);

}  // namespace quandor::cli
