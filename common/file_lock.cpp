/*
 * Takes an exclusive lock by opening or creating the lock file, then polling a non-blocking system
 * lock until it succeeds, fails or the wait runs out. The Windows and POSIX halves follow the same
 * steps with their own handle type. The handle is stored in the object only once the lock is held,
 * so Held tests that one field, and the other exits of Acquire close what they opened. Release,
 * which the destructor and move assignment also use, unlocks by closing.
 */
#include "common/file_lock.h"

#include <thread>
#include <utility>

#include "common/utf8_path.h"

#ifdef _WIN32
#include "common/windows_api.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace quandor {

namespace {
// Neither system offers a portable blocking lock with a time limit, so a
// busy lock is tried again at this pace until the wait is over.
constexpr std::chrono::milliseconds kRetry{20};
}  // namespace

FileLock::~FileLock() {
    Release();
}

FileLock::FileLock(FileLock&& other) noexcept {
    *this = std::move(other);
}

#ifdef _WIN32

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        // Emptying the source keeps its destructor from closing the handle that now belongs here.
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool FileLock::Held() const {
    return handle_ != nullptr;
}

void FileLock::Release() {
    if (!handle_) return;
    // Closing the handle lets go of its locks as well.
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

LockResult FileLock::Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait,
                             const std::function<void()>& onWait, std::string* error) {
    // A lock already held is given up first, even if this attempt then ends in Busy or Failed.
    Release();
    auto failed = [&](const std::string& why) {
        if (error) *error = why;
        return LockResult::Failed;
    };
    // Full sharing lets other holders open the file too, so contention shows up at LockFileEx and
    // not as a failed open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed("cannot open " + Utf8FromPath(path) + " (error " +
                      std::to_string(GetLastError()) + ")");
    const auto until = std::chrono::steady_clock::now() + wait;
    for (bool waiting = false;; waiting = true) {
        OVERLAPPED at{};
        // Locks the single byte at offset 0, which Windows permits even when the file is empty.
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            handle_ = h;
            return LockResult::Locked;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_LOCK_VIOLATION) {
            CloseHandle(h);
            return failed("cannot lock " + Utf8FromPath(path) + " (error " + std::to_string(code) +
                          ")");
        }
        if (std::chrono::steady_clock::now() >= until) {
            CloseHandle(h);
            return LockResult::Busy;
        }
        if (!waiting && onWait) onWait();
        std::this_thread::sleep_for(kRetry);
    }
}

#else

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FileLock::Held() const {
    return fd_ >= 0;
}

void FileLock::Release() {
    // Descriptor 0 is valid, so only negative values mean no lock.
    if (fd_ < 0) return;
    // Closing the descriptor lets go of its lock as well.
    ::close(fd_);
    fd_ = -1;
}

LockResult FileLock::Acquire(const std::filesystem::path& path, std::chrono::milliseconds wait,
                             const std::function<void()>& onWait, std::string* error) {
    Release();
    auto failed = [&](const std::string& why) {
        if (error) *error = why;
        return LockResult::Failed;
    };
    // A flock lock belongs to the open file description, so without O_CLOEXEC a program started
    // from here could keep it alive after Release.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return failed("cannot open " + Utf8FromPath(path) + ": " + std::strerror(errno));
    const auto until = std::chrono::steady_clock::now() + wait;
    for (bool waiting = false;; waiting = true) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return LockResult::Locked;
        }
        // Saved at once, since close may overwrite errno before the message is built.
        const int code = errno;
        if (code == EINTR) continue;
        if (code != EWOULDBLOCK) {
            ::close(fd);
            return failed("cannot lock " + Utf8FromPath(path) + ": " + std::strerror(code));
        }
        // Tested after each busy try, so a zero wait still tries once; with 50 ms, tries fall near
        // 0, 20, 40 and 60 ms before Busy.
        if (std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            return LockResult::Busy;
        }
        if (!waiting && onWait) onWait();
        std::this_thread::sleep_for(kRetry);
    }
}

#endif

}  // namespace quandor
