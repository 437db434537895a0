#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace quandor {

// An exclusive lock that another process (or another FileLock in this one)
// cannot take while this object holds it: flock on POSIX systems, LockFileEx
// on Windows. The lock goes with the process, so a run that is killed never
// leaves it taken.
//
// Lock a file of its own (e.g. "servo.json.lock"), never the file it guards:
// a file that is saved by renaming a new one over it would leave the lock on
// the old, unnamed file. The lock file is never deleted, since deleting it
// would let a waiting process and a new one lock two different files.
enum class LockResult {
    Locked,
    Busy,    // another holder kept it for the whole wait
    Failed,  // the lock file could not be made, opened or locked
};

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates path if need be and locks it, waiting up to wait while another
    // holder keeps it; onWait, if given, is called once when the wait
    // begins. For Failed, error says why.
    [[nodiscard]] LockResult Acquire(const std::filesystem::path& path,
                                     std::chrono::milliseconds wait,
                                     const std::function<void()>& onWait = {},
                                     std::string* error = nullptr);
    bool Held() const;
    void Release();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace quandor
