#include "common/atomic_save.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/read_file.h"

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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quandor {

namespace fs = std::filesystem;

namespace {

class SaveErrorCategoryImpl : public std::error_category {
public:
    const char* name() const noexcept override { return "save"; }
    std::string message(int code) const override {
        switch (static_cast<SaveError>(code)) {
            case SaveError::Socket:
                return "it is " + FileTypeText(fs::file_type::socket) + ", not a file";
            case SaveError::BlockDevice:
                return "it is " + FileTypeText(fs::file_type::block) + " (a disk), not a file";
            case SaveError::NotAFile:
                return "it is not a file";
            case SaveError::NoReader:
                return "it is a pipe that no program reads";
        }
        return "unknown save error";
    }
};

}  // namespace

const std::error_category& SaveErrorCategory() {
    static const SaveErrorCategoryImpl category;
    return category;
}

std::error_code make_error_code(SaveError e) {
    return {static_cast<int>(e), SaveErrorCategory()};
}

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

// Whether name is one of TemporaryName's for a target called targetName.
// Native strings: a Windows name need not have a narrow form.
bool IsTemporaryNameFor(const fs::path::string_type& name,
                        const fs::path::string_type& targetName) {
    using Char = fs::path::value_type;
    constexpr std::size_t kHexDigits = 8;
    const fs::path::string_type end = fs::path(".saving").native();
    if (name.size() != targetName.size() + 1 + kHexDigits + end.size()) return false;
    if (name.compare(0, targetName.size(), targetName) != 0) return false;
    if (name[targetName.size()] != Char('.')) return false;
    if (name.compare(name.size() - end.size(), end.size(), end) != 0) return false;
    const auto digits = name.begin() + static_cast<std::ptrdiff_t>(targetName.size() + 1);
    return std::all_of(digits, digits + kHexDigits, [](Char c) {
        return (c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f'));
    });
}

// The files beside target that carry one of its temporary names.
std::vector<fs::path> TemporaryFilesFor(const fs::path& target) {
    std::error_code ec;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const fs::path::string_type targetName = target.filename().native();
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (IsTemporaryNameFor(it->path().filename().native(), targetName))
            found.push_back(it->path());
    return found;
}

// What stands at the target of a save.
enum class TargetKind {
    NewOrFile,  // nothing, or a regular file: saved beside it and renamed over it
    Stream,     // a character device or a pipe: written into as it stands
};

// The kind of what stands at target (links already followed), or the reason
// to refuse it.
TargetKind KindOf(const fs::path& target, std::error_code& ec) {
    const fs::file_status status = fs::status(target, ec);
    if (status.type() == fs::file_type::not_found) {
        ec.clear();
        return TargetKind::NewOrFile;
    }
    if (ec) return TargetKind::NewOrFile;
    switch (status.type()) {
        case fs::file_type::regular:
            return TargetKind::NewOrFile;
        case fs::file_type::character:
        case fs::file_type::fifo:
            return TargetKind::Stream;
        case fs::file_type::directory:
            ec = std::make_error_code(std::errc::is_a_directory);
            break;
        case fs::file_type::socket:
            ec = SaveError::Socket;
            break;
        case fs::file_type::block:
            ec = SaveError::BlockDevice;
            break;
        default:
            ec = SaveError::NotAFile;
            break;
    }
    return TargetKind::NewOrFile;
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
    // As RenameOver, but fails with "File exists" when something is there.
    std::error_code MoveToNew(const fs::path& target);

    // Removes the new files that killed saves left for target; a save still
    // writing its file holds it, and that one stays.
    static void RemoveLeftovers(const fs::path& target);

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

std::error_code TemporaryFile::MoveToNew(const fs::path& target) {
    if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return std::make_error_code(std::errc::file_exists);
        return {static_cast<int>(code), std::system_category()};
    }
    path_.clear();
    return {};
}

// A save writing its file holds it open with no sharing, so a file that
// opens here is one that nobody writes any more.
void TemporaryFile::RemoveLeftovers(const fs::path& target) {
    std::error_code ec;
    const std::vector<fs::path> leftovers = TemporaryFilesFor(target);
    for (const fs::path& leftover : leftovers) {
        int fd = -1;
        if (_wsopen_s(&fd, leftover.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYRW, 0) != 0) continue;
        _close(fd);
        fs::remove(leftover, ec);
    }
}

std::error_code WriteInto(const fs::path& target, std::span<const std::uint8_t> bytes) {
    int fd = -1;
    const errno_t e = _wsopen_s(&fd, target.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO, 0);
    if (e != 0) return {e, std::generic_category()};
    std::error_code result;
    while (!bytes.empty() && !result) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int n = _write(fd, bytes.data(), chunk);
        if (n < 0)
            result = LastErrno();
        else
            bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    if (_close(fd) != 0 && !result) result = LastErrno();
    return result;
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
            // Held while the file is written, so that a later save can tell
            // this one from a file left by a save that was killed.
            ::flock(fd_, LOCK_EX | LOCK_NB);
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

void FlushFolderOf(const fs::path& target) {
    // The rename lives in the folder: flushing it makes the new name survive
    // a power cut. A folder that cannot be flushed keeps the save all the same.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::error_code TemporaryFile::RenameOver(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return LastErrno();
    path_.clear();
    FlushFolderOf(target);
    return {};
}

std::error_code TemporaryFile::MoveToNew(const fs::path& target) {
    // A second name made with link() cannot replace anything: it fails with
    // EEXIST when the target exists, even if it appeared a moment ago.
    if (::link(path_.c_str(), target.c_str()) == 0) {
        ::unlink(path_.c_str());
        path_.clear();
        FlushFolderOf(target);
        return {};
    }
    const int linkError = errno;
    if (linkError == EEXIST) return std::make_error_code(std::errc::file_exists);
    if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP &&
        linkError != EMLINK)
        return {linkError, std::generic_category()};
    // A file system without hard links (a FAT stick): look, then rename.
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0) return std::make_error_code(std::errc::file_exists);
    return RenameOver(target);
}

// A save holds a lock on its new file while it writes it, so a leftover that
// can be locked is one whose save was killed. A file made a moment ago may
// not be locked yet: an empty one younger than this is left alone.
constexpr auto kUnlockedGrace = std::chrono::seconds(2);

void TemporaryFile::RemoveLeftovers(const fs::path& target) {
    for (const fs::path& leftover : TemporaryFilesFor(target)) {
        const int fd = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const bool unlocked = ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const auto age =
            std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
        if (unlocked && (st.st_size > 0 || age > kUnlockedGrace)) ::unlink(leftover.c_str());
        ::close(fd);
    }
}

// Writes into a character device or a pipe. A pipe with no reader would
// block the open for ever, so it opens without waiting and says so; a reader
// that goes away mid-write gives EPIPE here, not a signal that ends the
// program.
std::error_code WriteInto(const fs::path& target, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENXIO ? make_error_code(SaveError::NoReader) : LastErrno();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::error_code result;
    while (!bytes.empty() && !result) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno != EINTR) result = LastErrno();
        } else {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
    }
    if (result.value() == EPIPE && !sigismember(&previous, SIGPIPE)) {
        // Take the signal our write raised, so it does not arrive once unblocked.
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (::close(fd) != 0 && !result) result = LastErrno();
    return result;
}

#endif

}  // namespace

SaveResult SaveAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                          SaveMode mode) {
    SaveResult result;
    const fs::path target = ResolveLinks(path, result.error);
    if (!result.Ok()) return result;
    if (mode == SaveMode::CreateNew) {
        // Even a link that leads nowhere is something the user put there.
        std::error_code ec;
        const fs::file_type there = fs::symlink_status(path, ec).type();
        if (there != fs::file_type::not_found) {
            result.error = ec ? ec : std::make_error_code(std::errc::file_exists);
            return result;
        }
    }
    const TargetKind kind = KindOf(target, result.error);
    if (!result.Ok()) return result;
    if (kind == TargetKind::Stream) {
        if (mode == SaveMode::CreateNew)
            result.error = std::make_error_code(std::errc::file_exists);
        else
            result.error = WriteInto(target, bytes);
        return result;
    }
    TemporaryFile::RemoveLeftovers(target);
    TemporaryFile file;
    if ((result.error = file.Create(target))) return result;
    if ((result.error = file.KeepOwnershipOf(target))) return result;
    if ((result.error = file.Write(bytes))) return result;
    if ((result.error = file.FlushToDisk())) return result;
    if ((result.error = file.Close())) return result;
    result.error = mode == SaveMode::CreateNew ? file.MoveToNew(target) : file.RenameOver(target);
    return result;
}

SaveResult SaveAtomically(const fs::path& path, std::string_view text, SaveMode mode) {
    return SaveAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

}  // namespace quandor
