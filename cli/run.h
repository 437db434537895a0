#pragma once

namespace quandor::cli {

// The whole command line: parses the arguments, runs the command and returns
// the exit status (cli/exit_codes.h). argv[0] is the program's name.
int Run(int argc, char** argv);

}  // namespace quandor::cli
