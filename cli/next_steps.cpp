/*
 * Builds the commands that messages suggest to the user, quoted for the platform's shell.
 * CommandLineSteps fixes the program name and simulator options once, and its closures add the
 * file names. SetCommandLine stores the result for the run; before that, CommandLineNext gives the
 * steps for default options.
 */
#include "cli/next_steps.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sim/sim_options.h"

namespace quandor::cli {

std::string ShellWord(const std::string& word) {
#ifdef _WIN32
    // cmd.exe and PowerShell: a backslash is a path's own, and double
    // quotes keep the spaces (a name holds no double quote there).
    const char* plainMarks = "_./-:=+,@%\\";
    const std::string open = "\"", close = "\"";
#else
    const char* plainMarks = "_./-:=+,@%";
    const std::string open = "'", close = "'";
#endif
    // An empty word is not plain: unquoted, it would vanish from the command line.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(plainMarks, c);
    });
    if (plain) return word;
    std::string quoted = open;
#ifdef _WIN32
    quoted += word;
#else
    // Single quotes cannot hold a single quote, so each one closes the quoting, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
#endif
    return quoted + close;
}

std::string PathWord(const std::string& path) {
    return ShellWord(!path.empty() && path.front() == '-' ? "./" + path : path);
}

NextSteps CommandLineSteps(const GlobalOptions& options) {
    std::string program = "quandorctl";
    if (options.simulate) {
        const std::string simulate = sim::OptionsForNextRun(options.simOptions);
        program += simulate.empty() ? " --simulate" : " " + ShellWord("--simulate=" + simulate);
    }
    NextSteps next;
    // The closures hold their own copy of program, since they are called after this function has
    // returned.
    next.flash = [program](const std::string& firmware, const std::string& backup) {
        std::string line = program + " firmware flash ";
        if (!backup.empty()) line += "--restore " + PathWord(backup) + " ";
        return line + (firmware.empty() ? std::string("FILE") : PathWord(firmware));
    };
    next.writeSettings = [program](const std::string& file) {
        return program + " settings write " + PathWord(file);
    };
    return next;
}

namespace {
NextSteps& ThisRun() {
    static NextSteps steps = CommandLineSteps({});
    return steps;
}
}  // namespace

void SetCommandLine(const GlobalOptions& options) {
    ThisRun() = CommandLineSteps(options);
}

const NextSteps& CommandLineNext() {
    return ThisRun();
}

}  // namespace quandor::cli
