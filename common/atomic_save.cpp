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
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include "common/windows_api.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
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
            case SaveError::ReadOnly:
                return "it is read-only (make it writable first, or name another file)";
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

// What TemporaryName adds to the target's name: ".%08x.saving".
constexpr std::size_t kHexDigits = 8;
constexpr std::size_t kSuffixLength = 1 + kHexDigits + 7;

// The longest name the folder of target takes.
std::size_t LongestName(const fs::path& target) {
#ifdef _WIN32
    (void)target;
    return 255;  // UTF-16 units, on every file system Windows writes
#else
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : 255;
#endif
}

// The part of the target's name that its temporary names start with: the
// whole name, or as much of it as leaves room for the suffix, so that any
// name the folder takes can be saved. Cut on a character's first byte (or
// unit), so that the name stays readable.
fs::path::string_type TemporaryStem(const fs::path::string_type& targetName, std::size_t longest) {
    if (longest <= kSuffixLength || targetName.size() + kSuffixLength <= longest) return targetName;
    std::size_t keep = longest - kSuffixLength;
#ifdef _WIN32
    while (keep > 0 && targetName[keep] >= 0xDC00 && targetName[keep] <= 0xDFFF) --keep;
#else
    while (keep > 0 && (static_cast<unsigned char>(targetName[keep]) & 0xC0) == 0x80) --keep;
#endif
    return targetName.substr(0, keep);
}

fs::path::string_type TemporaryStemFor(const fs::path& target) {
    return TemporaryStem(target.filename().native(), LongestName(target));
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
    fs::path name = target.parent_path() / fs::path(TemporaryStemFor(target));
    name += suffix;
    return name;
}

// Whether name is one of TemporaryName's for a target whose names start
// with stem. Native strings: a Windows name need not have a narrow form.
bool IsTemporaryNameFor(const fs::path::string_type& name, const fs::path::string_type& stem) {
    using Char = fs::path::value_type;
    const fs::path::string_type end = fs::path(".saving").native();
    if (name.size() != stem.size() + 1 + kHexDigits + end.size()) return false;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    if (name[stem.size()] != Char('.')) return false;
    if (name.compare(name.size() - end.size(), end.size(), end) != 0) return false;
    const auto digits = name.begin() + static_cast<std::ptrdiff_t>(stem.size() + 1);
    return std::all_of(digits, digits + kHexDigits, [](Char c) {
        return (c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f'));
    });
}

// The files beside target that carry one of its temporary names.
std::vector<fs::path> TemporaryFilesFor(const fs::path& target) {
    std::error_code ec;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const fs::path::string_type stem = TemporaryStemFor(target);
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (IsTemporaryNameFor(it->path().filename().native(), stem)) found.push_back(it->path());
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
    // Puts the written file in the target's place and closes it. The file
    // stays locked until it has its new name, so that no other save takes
    // it for a leftover. With CreateNew it fails with "File exists" when
    // something is there; with ReplaceReadOnly a read-only target is
    // replaced and the new file is read-only as well.
    std::error_code Commit(const fs::path& target, SaveMode mode);

    // Removes the new files that killed saves left for target; a save still
    // writing its file holds it, and that one stays.
    static void RemoveLeftovers(const fs::path& target);

private:
    void CloseQuietly();
    std::error_code Close();
    std::error_code RenameOver(const fs::path& target);
    std::error_code MoveToNew(const fs::path& target);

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

// Another save replacing the same file at this moment, or a reader of it,
// holds it for a few milliseconds: the rename is tried again for this long.
constexpr auto kBusyTargetWait = std::chrono::seconds(2);

bool MoveOver(const fs::path& from, const fs::path& to) {
    const auto giveUp = std::chrono::steady_clock::now() + kBusyTargetWait;
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD code = GetLastError();
        std::error_code ec;
        const bool busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                          (code == ERROR_ACCESS_DENIED && !fs::is_directory(to, ec));
        if (!busy || std::chrono::steady_clock::now() >= giveUp) {
            SetLastError(code);
            return false;
        }
        Sleep(5);
    }
}

std::error_code TemporaryFile::RenameOver(const fs::path& target) {
    if (!MoveOver(path_, target)) {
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

// Windows renames no file that is open without sharing, so the file is
// closed first; the grace below keeps another save's clean-up off it for
// the moment between.
std::error_code TemporaryFile::Commit(const fs::path& target, SaveMode mode) {
    if (const std::error_code closed = Close()) return closed;
    if (mode == SaveMode::CreateNew) return MoveToNew(target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const std::error_code renamed = RenameOver(target);
    // Read-only again: the new file where it took the old one's place, or
    // the old one where the rename failed.
    if (readOnly)
        SetFileAttributesW(target.c_str(),
                           GetFileAttributesW(target.c_str()) | FILE_ATTRIBUTE_READONLY);
    return renamed;
}

// A new file closed a moment ago may be about to be renamed.
constexpr auto kClosedGrace = std::chrono::seconds(2);

// A save writing its file holds it open with no sharing, so a file that
// opens here, and was not written just now, is one that nobody writes any
// more. The age is looked at first: opening a young file without sharing
// would make its own save's rename fail.
void TemporaryFile::RemoveLeftovers(const fs::path& target) {
    std::error_code ec;
    const std::vector<fs::path> leftovers = TemporaryFilesFor(target);
    for (const fs::path& leftover : leftovers) {
        const auto written = fs::last_write_time(leftover, ec);
        if (ec || fs::file_time_type::clock::now() - written < kClosedGrace) continue;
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
            // Held while the file is written and until it has its new name,
            // so that another save can tell this one from a file left by a
            // save that was killed. Waited for: that save's look takes the
            // lock for a moment, and a file written unlocked could be taken
            // for a leftover.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            return {};
        }
        if (errno != EEXIST) return LastErrno();
    }
    return std::make_error_code(std::errc::file_exists);
}

// The access control list, where there is one, travels as an extended
// attribute; copied whole, it keeps every named entry and the mask, which
// the group bits alone would widen to.
void CopyAccessList(const fs::path& target, int fd) {
#ifdef __linux__
    constexpr const char* kAccessList = "system.posix_acl_access";
    const ssize_t size = ::getxattr(target.c_str(), kAccessList, nullptr, 0);
    if (size <= 0) return;  // none, or a file system without them
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(target.c_str(), kAccessList, list.data(), list.size());
    if (got > 0) ::fsetxattr(fd, kAccessList, list.data(), static_cast<std::size_t>(got), 0);
#else
    (void)target;
    (void)fd;
#endif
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
    CopyAccessList(target, fd_);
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

// Renamed while still open and locked: a save that looks for leftovers in
// the meantime sees a file in use.
std::error_code TemporaryFile::Commit(const fs::path& target, SaveMode mode) {
    const std::error_code moved =
        mode == SaveMode::CreateNew ? MoveToNew(target) : RenameOver(target);
    const std::error_code closed = Close();
    return moved ? moved : closed;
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
        const auto age =
            std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
        // A young empty file is not even locked to look: its save may be
        // about to lock it.
        const bool candidate = ours && (st.st_size > 0 || age > kUnlockedGrace);
        if (candidate && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(leftover.c_str());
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

bool IsReadOnlyFile(const fs::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
#endif
}

fs::path SaveTarget(const fs::path& path, std::error_code& ec) {
    return ResolveLinks(path, ec);
}

SaveResult SaveAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                          SaveMode mode) {
    SaveResult result;
    // A pipe or a device is written into by the name given: /dev/stdout
    // leads through /proc to a pipe whose name ("pipe:[1234]") is no path.
    if (mode != SaveMode::CreateNew) {
        std::error_code ec;
        const fs::file_type given = fs::status(path, ec).type();
        if (given == fs::file_type::character || given == fs::file_type::fifo) {
            result.error = WriteInto(path, bytes);
            return result;
        }
    }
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
    if (mode == SaveMode::Replace && IsReadOnlyFile(target)) {
        result.error = SaveError::ReadOnly;
        return result;
    }
    TemporaryFile::RemoveLeftovers(target);
    TemporaryFile file;
    if ((result.error = file.Create(target))) return result;
    if ((result.error = file.KeepOwnershipOf(target))) return result;
    if ((result.error = file.Write(bytes))) return result;
    if ((result.error = file.FlushToDisk())) return result;
    result.error = file.Commit(target, mode);
    return result;
}

SaveResult SaveAtomically(const fs::path& path, std::string_view text, SaveMode mode) {
    return SaveAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

}  // namespace quandor
