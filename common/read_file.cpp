/*
 * Turns what is at a path into text or a reason to refuse it. The type is looked at first, without
 * opening anything, and only a regular file goes on to be opened, sized and read, through the
 * Windows or the POSIX branch. Failures pass through one helper that drops the text read so far,
 * so a caller never gets part of a file along with a reason.
 */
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
    // Tested before ec, because status can set ec as well when nothing is there, and a missing
    // file is no problem here.
    if (type == fs::file_type::not_found || type == fs::file_type::regular) return {};
    if (ec) return ec.message();
    return NotRegular(type);
}

FileRead ReadRegularFile(const fs::path& path, std::size_t limit, std::string_view kind) {
    FileRead result;
    // Clears the text, so that a read that broke off half way leaves none behind. result is
    // captured by reference and needs the explicit move to be returned without a copy.
    const auto fail = [&result](std::string why) {
        result.text.clear();
        result.why = std::move(why);
        return std::move(result);
    };
    const auto tooLarge = [&](unsigned long long size) {
        result.tooLarge = true;
        return fail("it holds " + std::to_string(size) + " bytes, more than " + std::string(kind) +
                    " ever does (at most " + std::to_string(limit) + ")");
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Comes before the check of ec, as in NotARegularFile. why stays empty, so Ok() is true for a
    // missing file and callers have to look at missing too.
    if (status.type() == fs::file_type::not_found) {
        result.missing = true;
        return result;
    }
    if (ec) return fail(ec.message());
    if (status.type() != fs::file_type::regular) return fail(NotRegular(status.type()));

#ifdef _WIN32
    if (const auto size = fs::file_size(path, ec); !ec && size > limit) return tooLarge(size);
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return fail(std::strerror(errno));
    char buffer[4096];
    std::size_t got;
    // Stops once more than limit bytes are held, so a growing file costs at most one buffer beyond
    // the limit.
    while (result.text.size() <= limit && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        result.text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    if (failed) return fail(std::strerror(error));
#else
    // Opened without waiting, and looked at again once open: what is there
    // may have been swapped for a FIFO since the look above.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        // Saved first, since close may set errno itself.
        const int error = errno;
        ::close(fd);
        return fail(std::strerror(error));
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(NotRegular(TypeOf(opened.st_mode)));
    }
    // Judged by its size before a byte is read: a sparse file of gigabytes
    // costs nothing to make and would fill the memory.
    if (static_cast<unsigned long long>(opened.st_size) > limit) {
        ::close(fd);
        return tooLarge(static_cast<unsigned long long>(opened.st_size));
    }
    char buffer[4096];
    // Runs to the end of the file or until the text passes limit: with 6144, a second full read of
    // 4096 brings it to 8192 and ends the loop.
    while (result.text.size() <= limit) {
        // A read interrupted by a signal (EINTR) takes none of the branches that leave the loop,
        // so it is tried again.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            result.text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return fail(std::strerror(error));
        }
    }
    ::close(fd);
#endif
    // Grown while it was read.
    if (result.text.size() > limit) return tooLarge(result.text.size());
    return result;
}

}  // namespace quandor
