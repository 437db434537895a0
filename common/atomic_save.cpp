#include "common/atomic_save.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quandor {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows before it calls it a loop.
constexpr int kMaxLinks = 40;
// New names to try when the one picked is taken.
constexpr int kNameAttempts = 100;

std::error_code LastErrno() {
    return {errno, std::generic_category()};
}

// The file a write to path lands in: links are followed, relative ones from
// the folder that holds them, so that the link itself survives the rename.
fs::path ResolveLinks(const fs::path& path, std::error_code& ec) {
    fs::path target = path;
    for (int hops = 0;; ++hops) {
        const fs::file_status status = fs::symlink_status(target, ec);
        if (status.type() == fs::file_type::not_found) {
            ec.clear();  // a new file, or the missing end of a link: made by the save
            return target;
        }
        if (ec) return {};
        if (status.type() != fs::file_type::symlink) return target;
        if (hops == kMaxLinks) {
            ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return {};
        }
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) return {};
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

// A name beside target that no one else is likely to pick; the exclusive
// create below catches the rest.
fs::path TemporaryName(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (++counter * 0x9E3779B97F4A7C15ull);
    try {
        // A device of its own: sharing one between threads is not safe.
        std::random_device device;
        x ^= static_cast<std::uint64_t>(device()) << 32;
    } catch (...) {
        // No source of randomness: the clock and the counter must do.
    }
    // splitmix64's finaliser spreads nearby values over the whole word.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.saving", static_cast<unsigned>(x & 0xFFFFFFFFu));
    fs::path name = target;
    name += suffix;
    return name;
}

// The new file while it is written; removed unless the rename took it.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        CloseQuietly();
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    std::error_code Create(const fs::path& target);
    std::error_code KeepOwnershipOf(const fs::path& target);
    std::error_code Write(std::span<const std::uint8_t> bytes);
    std::error_code FlushToDisk();
    std::error_code Close();
    std::error_code RenameOver(const fs::path& target);

private:
    void CloseQuietly();

    fs::path path_;
    int fd_ = -1;
};

#ifdef _WIN32

std::error_code TemporaryFile::Create(const fs::path& target) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path name = TemporaryName(target);
        // The wide name, so that letters outside the code page survive.
        const errno_t e =
            _wsopen_s(&fd_, name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _SH_DENYRW, _S_IREAD | _S_IWRITE);
        if (e == 0) {
            path_ = name;
            return {};
        }
        fd_ = -1;
        if (e != EEXIST) return {e, std::generic_category()};
    }
    return std::make_error_code(std::errc::file_exists);
}

// Windows keeps no permission bits beyond read-only, and a read-only target
// refuses to be replaced, which is what its owner asked for.
std::error_code TemporaryFile::KeepOwnershipOf(const fs::path&) {
    return {};
}

std::error_code TemporaryFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int n = _write(fd_, bytes.data(), chunk);
        if (n < 0) return LastErrno();
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code TemporaryFile::FlushToDisk() {
    return _commit(fd_) == 0 ? std::error_code{} : LastErrno();
}

std::error_code TemporaryFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0 ? std::error_code{} : LastErrno();
}

void TemporaryFile::CloseQuietly() {
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
}

std::error_code TemporaryFile::RenameOver(const fs::path& target) {
    if (!MoveFileExW(path_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        // Windows calls a folder in the way "access denied", which sends its
        // owner looking at the permissions; say what it is, as POSIX does.
        std::error_code ec;
        if (code == ERROR_ACCESS_DENIED && fs::is_directory(target, ec))
            return std::make_error_code(std::errc::is_a_directory);
        return {static_cast<int>(code), std::system_category()};
    }
    path_.clear();
    return {};
}

#else

std::error_code TemporaryFile::Create(const fs::path& target) {
    // An existing target's bits are copied once the file is made; until then
    // the half-written file is its owner's alone. A new file gets what any
    // new file gets: 0666 less the umask.
    const bool replacing = ::access(target.c_str(), F_OK) == 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const fs::path name = TemporaryName(target);
        fd_ =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd_ >= 0) {
            path_ = name;
            return {};
        }
        if (errno != EEXIST) return LastErrno();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code TemporaryFile::KeepOwnershipOf(const fs::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0) return errno == ENOENT ? std::error_code{} : LastErrno();
    // Saved by another user (root, say), the file keeps its owner where the
    // system allows it. Owner first: changing it clears the set-ID bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        const int ignored = ::fchown(fd_, old.st_uid, old.st_gid);
        (void)ignored;
    }
    // A file system without Unix permissions (a FAT stick) refuses this and
    // gives every file the same bits anyway, so a refusal does not stop the save.
    const int ignored = ::fchmod(fd_, old.st_mode & 07777);
    (void)ignored;
    return {};
}

std::error_code TemporaryFile::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastErrno();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code TemporaryFile::FlushToDisk() {
    return ::fsync(fd_) == 0 ? std::error_code{} : LastErrno();
}

std::error_code TemporaryFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : LastErrno();
}

void TemporaryFile::CloseQuietly() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::error_code TemporaryFile::RenameOver(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return LastErrno();
    path_.clear();
    // The rename lives in the folder: flushing it makes the new name survive
    // a power cut. A folder that cannot be flushed keeps the save all the same.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

#endif

}  // namespace

SaveResult SaveAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
    SaveResult result;
    const fs::path target = ResolveLinks(path, result.error);
    if (!result.Ok()) return result;
    TemporaryFile file;
    if ((result.error = file.Create(target))) return result;
    if ((result.error = file.KeepOwnershipOf(target))) return result;
    if ((result.error = file.Write(bytes))) return result;
    if ((result.error = file.FlushToDisk())) return result;
    if ((result.error = file.Close())) return result;
    result.error = file.RenameOver(target);
    return result;
}

SaveResult SaveAtomically(const fs::path& path, std::string_view text) {
    return SaveAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quandor
