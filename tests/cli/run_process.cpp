#include "run_process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include "common/windows_api.h"
#else
#include <sys/wait.h>
#endif

namespace quandor::testing {

namespace {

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

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// One argument as the C runtime's command-line parser takes it back: in
// quotes, a quote escaped, and backslashes doubled only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Started directly, not through cmd.exe: the shell adds a search for the
// program of its own that has been seen to miss it now and then under wine.
int Run(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& outPath, const std::filesystem::path& errPath,
        std::string& failure) {
    const std::wstring application = std::filesystem::absolute(Wide(program)).wstring();
    std::wstring line;
    AppendQuoted(line, application);
    for (const std::string& arg : args) {
        line += L' ';
        AppendQuoted(line, Wide(arg));
    }
    const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    int exitCode = -1;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        failure = "cannot open the output files (error " + std::to_string(GetLastError()) + ")";
    } else {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        // Under wine on a busy machine, CreateProcess now and then fails with
        // ERROR_INTERNAL_ERROR before anything of the program ran: tried
        // again, a few times, as nothing was started.
        constexpr int kAttempts = 5;
        bool started = false;
        DWORD error = 0;
        for (int attempt = 1; !started; ++attempt) {
            started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, nullptr, &startup, &process);
            error = started ? 0 : GetLastError();
            if (started || error != ERROR_INTERNAL_ERROR || attempt == kAttempts) break;
            std::fprintf(stderr, "RunProcess: CreateProcess failed with error %lu; trying again\n",
                         static_cast<unsigned long>(error));
        }
        if (!started) {
            failure = "cannot start the program (error " + std::to_string(error) + ")";
        } else {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            exitCode = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    for (const HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return exitCode;
}

#else

// One word for the shell whatever it holds (spaces, '=', quotes).
std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Run(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& outPath, const std::filesystem::path& errPath,
        std::string& failure) {
    // Appended piece by piece: "literal" + string trips a false -Wrestrict of GCC 12 at -O3.
    std::string command = Quote(program);
    for (const std::string& arg : args) {
        command += ' ';
        command += Quote(arg);
    }
    command += " >";
    command += Quote(outPath.string());
    command += " 2>";
    command += Quote(errPath.string());
    const int status = std::system(command.c_str());
    if (status == -1) failure = "cannot start the shell";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch) {
    const auto outPath = scratch / "stdout.txt";
    const auto errPath = scratch / "stderr.txt";
    std::string failure;
    ProcessResult result;
    result.exitCode = Run(program, args, outPath, errPath, failure);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    if (!failure.empty()) result.err += "RunProcess: " + failure + "\n";
    return result;
}

}  // namespace quandor::testing
