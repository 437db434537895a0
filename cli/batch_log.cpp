#include "cli/batch_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/utf8_path.h"

namespace quandor::cli {

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

BatchLog::~BatchLog() {
    if (file_) std::fclose(file_);
}

std::string BatchLog::Open(const std::filesystem::path& path) {
    // Binary, so that the row ends are the same "\n" on every system.
    file_ = OpenFile(path, "ab");
    if (!file_) return std::strerror(errno);
    std::fseek(file_, 0, SEEK_END);
    if (std::ftell(file_) == 0) {
        if (std::fprintf(file_, "%s\n", kHeader) < 0 || std::fflush(file_) != 0)
            return std::strerror(errno);
    }
    return {};
}

std::string BatchLog::Append(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) row += ',';
        row += CsvField(fields[i]);
    }
    row += '\n';
    if (std::fwrite(row.data(), 1, row.size(), file_) != row.size() || std::fflush(file_) != 0)
        return std::strerror(errno);
    return {};
}

std::string LocalTimeNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    // One thread writes the log; localtime's shared buffer is safe here.
    const std::tm* local = std::localtime(&now);
    char text[32] = "";
    if (local) std::strftime(text, sizeof text, format, local);
    return text;
}

}  // namespace quandor::cli
