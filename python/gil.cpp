#include "python/gil.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace quandor::python {

namespace {

std::atomic<bool> exiting = false;
std::thread::id exitingThread;  // written before exiting is set

}  // namespace

void StopTakingTheLock() {
    exitingThread = std::this_thread::get_id();
    exiting.store(true, std::memory_order_release);
}

bool MustNotTakeTheLock() {
    return exiting.load(std::memory_order_acquire) && std::this_thread::get_id() != exitingThread;
}

void Park() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

GilReleased::~GilReleased() {
    if (MustNotTakeTheLock()) Park();
    // A thread already waiting for the lock when the exit began is ended
    // inside this call; it parks here.
    CallPython([this] { PyEval_RestoreThread(state_); });
}

GilTaken::GilTaken() {
    if (MustNotTakeTheLock()) return;
    state_ = CallPython([] { return PyGILState_Ensure(); });
    taken_ = true;
}

GilTaken::~GilTaken() {
    if (taken_) PyGILState_Release(state_);
}

}  // namespace quandor::python
