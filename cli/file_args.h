#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace quandor::cli {

// A file that a command names, as it reads or writes it.
struct FileArg {
    std::string name;         // as the user gave it: "--out", "FILE", "state="
    const std::string* path;  // the value, read once the command line is parsed
    std::string what = {};    // for an input, what it is: "the firmware file"
};

// For an option that names a file to write: "" names none.
CLI::Validator NeedsFileName();

// Refuses (kExitUsage, with the reason) an output that is one of the inputs
// under any name: a link, a "..", a second hard link. Writing it would
// destroy what the command reads. kExitOk otherwise.
int CheckOutputsAgainstInputs(const std::vector<FileArg>& outputs,
                              const std::vector<FileArg>& inputs);

}  // namespace quandor::cli
