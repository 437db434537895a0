#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "motion/cycle_run.h"
#include "motion/position_cycle.h"
#include "python/servo.h"

namespace quandor::python {

namespace py = pybind11;

struct ReversalFigures {
    int number;
    std::string side;  // "minimum" or "maximum"
    int limit;
    std::int64_t ticks;
    std::int64_t ms;
    bool timed;  // a full traverse with figures; the first is from where the servo stood
    double secPer60;
    int rpm;
};

// The position cycle runs on a thread of its own, as in the program; each
// reversal is handed to the iterator, which waits for it with the lock
// released. close() may come from any thread, while another iterates.
class Cycle {
public:
    Cycle(Servo& servo, const py::object& count);
    ~Cycle();

    ReversalFigures Next();
    void Close();

private:
    void Start();
    // Ends the run and gives the adapter back: once, whichever thread
    // comes first; the others wait for it. Called without the lock.
    void Stop();
    [[noreturn]] void Report();

    Servo& servo_;
    int count_;
    std::atomic<bool> started_ = false;
    std::atomic<bool> closed_ = false;
    std::atomic<bool> reported_ = false;
    std::mutex stopMutex_;  // thread_, claim_ and keptTime_
    Adapter::Claim claim_;
    bool keptTime_ = false;  // the run keeps the simulator's time
    ServoTable table_;
    PositionCycle cycle_;
    CycleRunHooks hooks_;
    AngleLimits limits_;
    int number_ = 0;
    std::optional<Stall> stall_;
    CycleRunResult result_;
    std::mutex mutex_;  // queue_
    std::condition_variable ready_;
    std::deque<ReversalFigures> queue_;
    std::atomic<bool> done_ = false;
    std::jthread thread_;
};

void BindCycle(py::module_& module);

}  // namespace quandor::python
