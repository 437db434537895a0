#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_time.h"

namespace quandor::cli {

// One field of a CSV row: as it is, or in double quotes (inner quotes
// doubled) when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

// The record of a batch run: a CSV file that is appended to, row by row.
// Each row goes to the file in one write as soon as it is made, so that a
// crash loses no finished row, and it goes in whole or not at all: a write
// that fails part-way (a full disk) is cut back to the last whole row.
class BatchLog {
public:
    static constexpr const char* kHeader = "time,servo,id,firmware,result,detail";

    BatchLog() = default;
    ~BatchLog();
    BatchLog(const BatchLog&) = delete;
    BatchLog& operator=(const BatchLog&) = delete;

    // Opens path for appending; "" on success, else why not. A new or empty
    // file gets the header. A file with content must start with the header
    // (it is refused otherwise, untouched); one whose last line has no line
    // end gets one first, so that the next row starts on a line of its own.
    // A device or a FIFO (/dev/stdout, say) gets the header and the rows.
    std::string Open(const std::filesystem::path& path);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes one row; "" on success, else why not, and the file ends at its
    // last whole row as before.
    std::string Append(const std::vector<std::string>& fields);

private:
    // Looks at what was opened and writes what it needs first.
    std::string Prepare();
    // Writes text at the end; on a failure a regular file is cut back to
    // where it ended before. "" or why not.
    std::string WriteWhole(std::string_view text);

    int fd_ = -1;
    bool regular_ = false;  // a file that can be cut back
};

}  // namespace quandor::cli
