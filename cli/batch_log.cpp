#include "cli/batch_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/atomic_save.h"

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace quandor::cli {

namespace {

// The few calls of the C runtime's file descriptors, under one name on each
// system. Binary on Windows, so that the row ends are "\n" everywhere.
#ifdef _WIN32
using FileSize = __int64;
using StatBuf = struct _stat64;
int OpenLog(const std::filesystem::path& path) {
    int fd = -1;
    if (_wsopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0)
        return -1;
    return fd;
}
int Stat(int fd, StatBuf& st) {
    return _fstat64(fd, &st);
}
bool IsRegular(const StatBuf& st) {
    return (st.st_mode & _S_IFMT) == _S_IFREG;
}
long long ReadAt(int fd, FileSize at, char* buffer, unsigned size) {
    if (_lseeki64(fd, at, SEEK_SET) < 0) return -1;
    return _read(fd, buffer, size);
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(size));
}
int CutTo(int fd, FileSize size) {
    return _chsize_s(fd, size) == 0 ? 0 : -1;
}
int CloseFd(int fd) {
    return _close(fd);
}
#else
using FileSize = off_t;
using StatBuf = struct stat;
int OpenLog(const std::filesystem::path& path) {
    // Read as well, to look at what is there; a device or a FIFO for writing
    // only, as a reader of it expects.
    struct stat st {};
    const bool stream =
        ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
    if (!stream) return ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    // A FIFO that no program reads would hold the open for good: it fails
    // at once instead (ENXIO), and then the writes may wait for the reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
int Stat(int fd, StatBuf& st) {
    return ::fstat(fd, &st);
}
bool IsRegular(const StatBuf& st) {
    return S_ISREG(st.st_mode);
}
long long ReadAt(int fd, FileSize at, char* buffer, unsigned size) {
    return ::pread(fd, buffer, size, at);
}
long long WriteSome(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
int CutTo(int fd, FileSize size) {
    return ::ftruncate(fd, size);
}
int CloseFd(int fd) {
    return ::close(fd);
}
#endif

}  // namespace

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
    if (fd_ >= 0) CloseFd(fd_);
}

std::string BatchLog::Open(const std::filesystem::path& path) {
    // Refused alike on every system, before it is opened.
    if (IsReadOnlyFile(path)) return make_error_code(SaveError::ReadOnly).message();
    fd_ = OpenLog(path);
    if (fd_ < 0) {
        const int error = errno;
        std::error_code ec;
        if (error == ENXIO &&
            std::filesystem::status(path, ec).type() == std::filesystem::file_type::fifo)
            return make_error_code(SaveError::NoReader).message();
        return std::strerror(error);
    }
    std::string why = Prepare();
    if (!why.empty()) {
        CloseFd(fd_);
        fd_ = -1;
    }
    return why;
}

std::string BatchLog::Prepare() {
    StatBuf st{};
    if (Stat(fd_, st) != 0) return std::strerror(errno);
    regular_ = IsRegular(st);
    if (!regular_ || st.st_size == 0) return WriteWhole(std::string(kHeader) + '\n');

    // Ours when its first line is the header, written by us or saved again
    // by a spreadsheet with "\r\n".
    const std::string header = kHeader;
    char start[64] = {};
    const long long got = ReadAt(fd_, 0, start, static_cast<unsigned>(header.size() + 2));
    if (got < 0) return std::strerror(errno);
    const std::string_view first(start, static_cast<std::size_t>(got));
    const bool ours = first == header || first == header + '\r' ||
                      first.starts_with(header + '\n') || first.starts_with(header + "\r\n");
    if (!ours)
        return "it is not a batch log: its first line is not \"" + header +
               "\"; name a new file or one that a batch run wrote";
    char last = '\n';
    const long long read = ReadAt(fd_, st.st_size - 1, &last, 1);
    if (read < 0) return std::strerror(errno);
    if (read == 1 && last != '\n') return WriteWhole("\n");
    return {};
}

std::string BatchLog::Append(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) row += ',';
        row += CsvField(fields[i]);
    }
    row += '\n';
    return WriteWhole(row);
}

std::string BatchLog::WriteWhole(std::string_view text) {
    StatBuf st{};
    if (Stat(fd_, st) != 0) return std::strerror(errno);
    const FileSize whole = st.st_size;
    while (!text.empty()) {
        const long long wrote = WriteSome(fd_, text.data(), text.size());
        if (wrote > 0) {
            text.remove_prefix(static_cast<std::size_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        const int error = wrote == 0 ? ENOSPC : errno;
        std::string why = std::strerror(error);
        if (regular_ && CutTo(fd_, whole) != 0)
            why += std::string("; the part of a row written could not be cut off: ") +
                   std::strerror(errno);
        return why;
    }
    return {};
}

}  // namespace quandor::cli
