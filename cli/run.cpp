/*
 * Builds the command line, parses it and runs the chosen command. Each Add function registers its
 * subcommand and appends an entry to one list; after parsing, the loop takes the first entry whose
 * subcommand was parsed through the file check, prepare, Start, Open, the command itself and
 * Finish. A step that fails ends the run with its own exit status.
 */
#include "cli/run.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/next_steps.h"
#include "cli/session.h"
#include "sim/sim_options.h"
#include "version.h"

namespace quandor::cli {

int Run(int argc, char** argv) {
    // Named, so that the help shows "quandorctl" and not the path it was started by.
    CLI::App app{"Reads, writes and tests servos through the USB servo adapter.", "quandorctl"};
    app.require_subcommand(1);
    app.fallthrough();  // global options may also follow the command

    // The options write into this object and the doctor is given a reference to it, so it must
    // live until the command has run.
    GlobalOptions global;
    CLI::Option* simulate =
        app.add_option("--simulate", global.simOptions,
                       "--simulate or --simulate=OPTIONS: use the simulated adapter and "
                       "servo instead of the real ones; OPTIONS: key=value,... (see below)")
            ->expected(0, 1)
            ->type_name("OPTIONS");
    app.add_flag("--trace", global.trace, "print every packet on standard error");
    app.set_version_flag("--version", std::string("quandorctl ") + quandor::kVersion);

    CommandList commands;
    AddDetect(app, commands);
    AddPing(app, commands);
    AddRead(app, commands);
    AddWrite(app, commands);
    AddAdapter(app, commands);
    AddIdentify(app, commands);
    AddPulse(app, commands);
    AddPosition(app, commands);
    AddSettings(app, commands);
    AddFirmware(app, commands);
    AddDoctor(app, commands, global);

    const std::string exitStatus =
        "Exit status: 0 done, 1 usage error, 2 adapter or servo failure (a reply whose error "
        "byte is not 0 included) or a cancelled upgrade, "
        "3 a file that cannot be used (state, parameter or firmware file, or \"Firmware Version "
        "error\"), 4 settings differ (settings diff).";
    app.footer(exitStatus + "\n\n" + quandor::sim::SimOptionsHelp());
    for (const Command& command : commands) command.app->footer(exitStatus);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end with 0; every other parse error is a usage error.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }
    // The count decides, not the text: a bare --simulate is valid and leaves simOptions empty.
    global.simulate = simulate->count() > 0;  // the doctor reads it when it runs
    SetCommandLine(global);

    // The simulator's state file is read and saved by every run on it.
    std::string statePath;
    if (global.simulate) {
        // A problem in the options is passed over here and leaves statePath empty; Start parses
        // the same text again and reports it.
        const auto parsed = sim::ParseSimOptions(global.simOptions);
        if (const auto* options = std::get_if<sim::SimOptions>(&parsed))
            statePath = options->statePath;
    }

    for (const Command& command : commands) {
        if (!command.app->parsed()) continue;
        std::vector<FileArg> inputs = command.inputs;
        // Added for every command, so that no output can replace the state file. Without a
        // simulator the path is empty.
        inputs.push_back({"state=", &statePath, "the simulator's state file"});
        if (const int code = CheckOutputsAgainstInputs(command.outputs, inputs); code != kExitOk)
            return code;
        if (command.prepare)
            if (const int code = command.prepare(); code != kExitOk) return code;
        Session session;
        if (!command.needsAdapter) return command.run(session);
        // A failed Start returns directly, because the session has no simulator to save yet. From
        // Open on, each exit goes through Finish, so the simulator's state is saved even when
        // opening or the command fails.
        if (const int code = session.Start(global); code != kExitOk) return code;
        if (const int code = session.Open(); code != kExitOk) return session.Finish(code);
        return session.Finish(command.run(session));
    }
    return kExitUsage;
}

}  // namespace quandor::cli
