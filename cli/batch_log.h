#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quandor::cli {

// One field of a CSV row: as it is, or in double quotes (inner quotes
// doubled) when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

// The record of a batch run: a CSV file that is appended to, row by row,
// each row flushed as soon as it is written so that a crash loses no
// finished row. The header goes in only when the file is new or empty.
class BatchLog {
public:
    static constexpr const char* kHeader = "time,servo,id,firmware,result,detail";

    BatchLog() = default;
    ~BatchLog();
    BatchLog(const BatchLog&) = delete;
    BatchLog& operator=(const BatchLog&) = delete;

    // Opens path for appending; "" on success, else why not.
    std::string Open(const std::filesystem::path& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Writes one row and flushes it; "" on success, else why not.
    std::string Append(const std::vector<std::string>& fields);

private:
    std::FILE* file_ = nullptr;
};

// The local time in strftime's format; by default "2026-12-15 09:50:07".
std::string LocalTimeNow(const char* format = "%Y-%m-%d %H:%M:%S");

}  // namespace quandor::cli
