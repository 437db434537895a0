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
    std::string out = text.str();
#ifdef _WIN32
    std::string::size_type at = 0;
    while ((at = out.find("\r\n", at)) != std::string::npos) out.erase(at, 1);
#endif
    return out;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) {
    const auto outPath = scratch / "stdout.txt";
    const auto errPath = scratch / "stderr.txt";
    std::string command = Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(outPath.string()) + " 2>" + Quote(errPath.string());
#ifdef _WIN32
    // cmd.exe strips the first and last quote of the whole line.
    command = "\"" + command + "\"";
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
