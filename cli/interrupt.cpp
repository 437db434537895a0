#include "cli/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace quandor::cli {

namespace {
// Only a lock-free atomic may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
    RaiseInterrupt();
}
}  // namespace

void RaiseInterrupt() {
    interrupted.store(true, std::memory_order_relaxed);
}

void CatchInterrupt() {
    interrupted.store(false, std::memory_order_relaxed);
    std::signal(SIGINT, OnInterrupt);
    // Windows never raises SIGTERM for another process's request to end;
    // its console sends Ctrl-Break, which the C library reports as SIGBREAK.
    std::signal(SIGTERM, OnInterrupt);
#ifdef SIGBREAK
    std::signal(SIGBREAK, OnInterrupt);
#endif
#ifdef SIGHUP
    std::signal(SIGHUP, OnInterrupt);
#endif
#ifdef SIGPIPE
    // A closed output is then a failed write, which Interrupted() sees,
    // rather than the end of the process between two steps.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool OutputClosed() {
    return std::ferror(stdout) != 0;
}

bool Interrupted() {
    return interrupted.load(std::memory_order_relaxed) || OutputClosed();
}

}  // namespace quandor::cli
