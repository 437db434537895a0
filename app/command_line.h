#pragma once

#include <QString>
#include <QStringList>

#include "sim/sim_options.h"

namespace quandor {

// How the program was asked to start.
struct StartOptions {
    bool simulate = false;  // run on the simulated adapter instead of the real one
    sim::SimOptions simOptions;
    bool positionTab = false;  // a third tab, "POSITION", reaches the position page
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    StartOptions options;
    QString text;  // the help or version text, or what was wrong
};

// Reads the program's arguments (args[0] is the program itself). Accepts
// "--simulate" alone and "--simulate=OPTIONS".
CommandLine ParseCommandLine(const QStringList& args);

// What is wrong with the simulator's options, or "" when nothing is (or the
// simulator was not asked for). Needs no window system, so a bad list is
// reported before one is looked for.
QString SimulateProblem(const QStringList& args);

}  // namespace quandor
