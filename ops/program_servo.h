#pragma once

#include <optional>
#include <vector>

#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/op_result.h"
#include "table/parameter_file.h"
#include "table/settings_diff.h"

namespace quandor {

// Programming one servo from a parameter file, as a batch of servos is
// programmed one after the other.
struct [[nodiscard]] ProgramResult {
    enum class Stage {
        Done,
        Identify,  // no servo, or firmware too old: see identify
        File,      // the file does not fit the servo: see file
        Carry,     // the pulse end points cannot be held by the servo's scheme: see refused
        Write,     // WRITE failed: see write
        ReadBack,  // the read-back failed: see readBack
        Mismatch,  // the servo does not hold what was written: see differences
    };
    Stage stage = Stage::Done;
    Identification identify;
    SettingsLoadResult file;  // what WRITE sent, and what the page's rules changed on the way
    OpResult write;
    OpResult readBack;
    std::vector<FieldDifference> differences;  // what was written against what the servo holds
    ServoTable table;                          // the image as written
    // With FileMeaning::Kept, when the file's pulse scheme is not the servo's:
    // the widths carried over, or why they could not be.
    std::optional<PulseWidths> carried;
    std::optional<PulseWidthsRefused> refused;
};

// How a file's pulse end points reach a servo whose firmware holds them in
// the other scheme (the same family spans both).
enum class FileMeaning {
    AsOpened,  // as the program page's OPEN loads it: the numbers, held to the servo's ranges
    Kept,      // converted so that the servo moves as the file's servo did (a restore)
};

// Identifies the servo for the program page, loads the file as OPEN does
// (family check, addresses 6..49, the normalisations of showing), WRITE,
// then reads the settings back and compares addresses 6..49 with what WRITE
// sent. Exchanges: a ping, identification's read and its two mode writes,
// the WRITE and the read-back (and two adapter commands with no reply).
// With FileMeaning::Kept the end points are first converted to the servo's
// scheme; when they cannot be, nothing is written (Stage::Carry).
ProgramResult ProgramFromFile(CServoUsb& link, const ParameterBytes& file,
                              FileMeaning meaning = FileMeaning::AsOpened);

// A servo's settings against a parameter file, as a check after programming.
struct FileComparison {
    enum class Stage {
        Done,      // see differences (none: the servo holds what writing the file sends)
        Identify,  // no servo, or firmware too old: see identify
        File,      // the file does not fit the servo: see file; nothing was compared
        Read,      // reading the servo's settings failed: see read
    };
    Stage stage = Stage::Done;
    Identification identify;
    SettingsLoadResult file;  // what writing the file would send, and what the page's rules changed
    OpResult read;
    // The servo (left) against what writing the file would send (right).
    std::vector<FieldDifference> differences;
    ServoTable table;  // what writing the file would send
};

// Identifies the servo for the program page, loads the file as
// ProgramFromFile does (the same family check and rules), reads the servo's
// settings and compares addresses 6..49, so that right after ProgramFromFile
// with the same file nothing differs.
FileComparison CompareWithFile(CServoUsb& link, const ParameterBytes& file);

}  // namespace quandor
