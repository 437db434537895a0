#include "common/read_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <cstdio>

#include "common/utf8_path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quandor {

namespace fs = std::filesystem;

std::string FileTypeText(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
            return "a regular file";
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::fifo:
            return "a FIFO (named pipe)";
        case fs::file_type::character:
            return "a character device";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::symlink:
            return "a symbolic link";
        default:
            return "not a file";
    }
}

namespace {

std::string NotRegular(fs::file_type type) {
    return "it is " + FileTypeText(type) + ", not a regular file";
}

#ifndef _WIN32
fs::file_type TypeOf(mode_t mode) {
    if (S_ISREG(mode)) return fs::file_type::regular;
    if (S_ISDIR(mode)) return fs::file_type::directory;
    if (S_ISFIFO(mode)) return fs::file_type::fifo;
    if (S_ISCHR(mode)) return fs::file_type::character;
    if (S_ISBLK(mode)) return fs::file_type::block;
    if (S_ISSOCK(mode)) return fs::file_type::socket;
    return fs::file_type::unknown;
}
#endif

}  // namespace

std::string NotARegularFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_type type = fs::status(path, ec).type();
    if (type == fs::file_type::not_found || type == fs::file_type::regular) return {};
    if (ec) return ec.message();
    return NotRegular(type);
}

std::string ReadRegularFile(const fs::path& path, std::string& text, bool& missing) {
    text.clear();
    missing = false;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        missing = true;
        return {};
    }
    if (ec) return ec.message();
    if (status.type() != fs::file_type::regular) return NotRegular(status.type());

#ifdef _WIN32
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return std::strerror(errno);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) return std::strerror(error);
    return {};
#else
    // Opened without waiting, and looked at again once open: what is there
    // may have been swapped for a FIFO since the look above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return std::strerror(error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return NotRegular(TypeOf(opened.st_mode));
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return std::strerror(error);
        }
    }
    ::close(fd);
    return {};
#endif
}

}  // namespace quandor
