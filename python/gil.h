#pragma once

#include <Python.h>

#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace quandor::python {

// Python's global lock, released and taken back by these guards rather than
// pybind11's. A thread of Python's that is still in the module when the
// interpreter exits (a daemon thread in a flash, a watch or a cycle) would
// otherwise be ended by Python as it waits for the lock: through an
// unwinding that C++ destructors cannot carry, which aborts the process
// ("terminate called without an active exception"). Once the interpreter
// exits, such a thread is parked instead: it sleeps, touching nothing, until
// the process is gone.

// Called once as the interpreter begins to exit (atexit), on the thread that
// ends it: from then on no other thread takes the lock in the module.
void StopTakingTheLock();
// Whether this thread must not take the lock any more.
bool MustNotTakeTheLock();
[[noreturn]] void Park();

// Releases the lock for its scope; takes it back, or parks.
class GilReleased {
public:
    GilReleased() : state_(PyEval_SaveThread()) {}
    ~GilReleased();
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;

private:
    PyThreadState* state_;
};

// Takes the lock for its scope on a thread that does not hold it (a
// callback from the core). When the interpreter exits it is not taken:
// Taken() says so, and the caller leaves Python alone.
class GilTaken {
public:
    GilTaken();
    ~GilTaken();
    bool Taken() const { return taken_; }
    GilTaken(const GilTaken&) = delete;
    GilTaken& operator=(const GilTaken&) = delete;

private:
    PyGILState_STATE state_{};
    bool taken_ = false;
};

// Calls Python code (a callback) with the lock held. A daemon thread that
// the interpreter ends meanwhile is parked here, before its unwinding
// reaches the core.
template <typename Call>
decltype(auto) CallPython(Call&& call) {
#if defined(__GLIBCXX__)
    try {
        return std::forward<Call>(call)();
    } catch (abi::__forced_unwind&) {
        Park();
    }
#else
    return std::forward<Call>(call)();
#endif
}

}  // namespace quandor::python
