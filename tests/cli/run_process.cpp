#include "run_process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace quandor::testing {

namespace {

// One word for the shell whatever it holds (spaces, '=', quotes).
std::string Quote(const std::string& word) {
#ifdef _WIN32
    return "\"" + word + "\"";
#else
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

// The program's text output as the tests compare it: on Windows its standard
// streams are in text mode and end lines with "\r\n".
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
#ifdef _WIN32
    const std::string raw = text.str();
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] != '\r' || i + 1 == raw.size() || raw[i + 1] != '\n') out += raw[i];
    return out;
#else
    return text.str();
#endif
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) {
    const auto outPath = scratch / "stdout.txt";
    const auto errPath = scratch / "stderr.txt";
    // Appended piece by piece: "literal" + string trips a false -Wrestrict of GCC 12 at -O3.
    std::string command;
#ifdef _WIN32
    // cmd.exe strips the first and last quote of the whole line.
    command += '"';
#endif
    command += Quote(program);
    for (const std::string& arg : args) {
        command += ' ';
        command += Quote(arg);
    }
    command += " >";
    command += Quote(outPath.string());
    command += " 2>";
    command += Quote(errPath.string());
#ifdef _WIN32
    command += '"';
#endif

    ProcessResult result;
    const int status = std::system(command.c_str());
#ifdef _WIN32
    result.exitCode = status;
#else
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

}  // namespace quandor::testing
