#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "cli/file_args.h"
#include "cli/session.h"

namespace quandor::cli {

// A subcommand and what it does. The options it parsed live in the closure.
// A command that works on files alone says so with needsAdapter = false: it
// runs without any adapter being looked for, and its session is not open.
// prepare, when given, runs before any adapter is looked for (to read the
// command's input files, say); a status other than 0 ends the command there.
// inputs and outputs name the files it reads and writes: before anything
// else, an output that is one of the inputs (or the simulator's state file)
// is refused.
struct Command {
    CLI::App* app;
    std::function<int(Session&)> run;
    bool needsAdapter = true;
    std::function<int()> prepare = {};
    std::vector<FileArg> inputs = {};
    std::vector<FileArg> outputs = {};
};
using CommandList = std::vector<Command>;

void AddDetect(CLI::App& app, CommandList& commands);
void AddPing(CLI::App& app, CommandList& commands);
void AddRead(CLI::App& app, CommandList& commands);
void AddWrite(CLI::App& app, CommandList& commands);
void AddAdapter(CLI::App& app, CommandList& commands);
void AddIdentify(CLI::App& app, CommandList& commands);
void AddPulse(CLI::App& app, CommandList& commands);
void AddPosition(CLI::App& app, CommandList& commands);
void AddSettings(CLI::App& app, CommandList& commands);
void AddFirmware(CLI::App& app, CommandList& commands);
// The doctor opens the adapter itself, after its own look at the devices.
void AddDoctor(CLI::App& app, CommandList& commands, const GlobalOptions& global);

}  // namespace quandor::cli
