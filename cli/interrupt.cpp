#include "cli/interrupt.h"

#include <atomic>
#include <csignal>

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
}

bool Interrupted() {
    return interrupted.load(std::memory_order_relaxed);
}

}  // namespace quandor::cli
