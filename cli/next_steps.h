#pragma once

#include <string>

#include "cli/session.h"
#include "ops/outcome_words.h"

namespace quandor::cli {

// A word for a command line the user can paste: as it is, or in quotes when
// it holds anything a shell would take apart.
std::string ShellWord(const std::string& word);

// A file name for a command line the user can paste: a name that begins
// with a dash is written ./-name, so that it is not taken for an option.
std::string PathWord(const std::string& path);

// What the user does next, as quandorctl commands that work as printed:
// with the same --simulate options as this run (less its faults, which
// would only fail again).
NextSteps CommandLineSteps(const GlobalOptions& options);

// The steps of this run's command line, for the messages of every command:
// set once, when the command line has been parsed (one command a run).
void SetCommandLine(const GlobalOptions& options);
const NextSteps& CommandLineNext();

}  // namespace quandor::cli
