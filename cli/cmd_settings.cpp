/*
 * Gathers the settings subcommands under one command that has no action of its own and demands
 * exactly one of them. Each Add function attaches its subcommand to settings and gets the shared
 * command list.
 */
#include "cli/commands.h"
#include "cli/settings_support.h"

namespace quandor::cli {

void AddSettings(CLI::App& app, CommandList& commands) {
    CLI::App* settings = app.add_subcommand(
        "settings",
        "Read, show, write, change, reset and compare the servo's settings and parameter files "
        "(.dat, the 50 bytes of addresses 0..49)");
    settings->require_subcommand(1);
    AddSettingsRead(*settings, commands);
    AddSettingsShow(*settings, commands);
    AddSettingsWrite(*settings, commands);
    AddSettingsSet(*settings, commands);
    AddSettingsReset(*settings, commands);
    AddSettingsDiff(*settings, commands);
}

}  // namespace quandor::cli
