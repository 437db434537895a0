/*
 * Runs the position cycle on a worker thread and hands its reversals to a Python iterator through
 * a queue. The first Next() finds the servo and starts the worker; later calls take from the
 * queue, and when the run has ended they join the worker and turn its result into StopIteration or
 * an error. Close(), the destructor and Ctrl-C lead to the same Stop(), which is called with the
 * interpreter's lock released, so that other Python threads go on during the join.
 */
#include "python/cycle.h"

#include "motion/tick.h"
#include "ops/identify.h"
#include "python/arguments.h"
#include "python/errors.h"
#include "python/gil.h"
#include "sim/cycle_time.h"

namespace quandor::python {

// The servo is kept by reference and has to outlive the cycle. A count of 0 sets no limit.
Cycle::Cycle(Servo& servo, const py::object& count)
    : servo_(servo), count_(static_cast<int>(WholeArg(count, "count", 0, 1000000))) {}

// Harmless for a cycle that was never iterated: there is no thread to join, no time to return, and
// releasing an empty claim does nothing.
Cycle::~Cycle() {
    const GilReleased released;
    Stop();
}

ReversalFigures Cycle::Next() {
    if (closed_ || reported_) throw py::stop_iteration();
    // The exchange lets one thread start the run; another that iterates meanwhile goes straight to
    // waiting.
    if (!started_.exchange(true)) Start();
    for (;;) {
        {
            const GilReleased released;
            std::unique_lock lock(mutex_);
            // The time limit brings the loop round to the signal check below even when no reversal
            // comes.
            ready_.wait_for(lock, std::chrono::milliseconds(20),
                            [this] { return !queue_.empty() || done_ || closed_; });
            // Looked at before done_: with two reversals waiting at the end of the run, the next
            // two calls return them and the third reports. A close drops what is queued.
            if (!queue_.empty() && !closed_) {
                ReversalFigures r = queue_.front();
                queue_.pop_front();
                return r;
            }
        }
        if (closed_) throw py::stop_iteration();
        if (done_) break;
        if (PyErr_CheckSignals() != 0) {
            // Ctrl-C: the run ends at its next tick, the servo left where it is.
            {
                const GilReleased released;
                Stop();
            }
            throw py::error_already_set();
        }
    }
    {
        const GilReleased released;
        // The join comes before Report(), which reads result_ and stall_ without a mutex: the
        // worker writes both.
        Stop();
    }
    Report();
}

void Cycle::Report() {
    // Set before anything is thrown, so an error is raised once and the next call gives
    // StopIteration.
    reported_ = true;
    switch (result_.end) {
        case CycleEnd::Stopped:
            break;
        case CycleEnd::Finished:
            // The tick hook ends the run on a stall by returning false, so a stall is looked for
            // under a finished run.
            if (stall_)
                RaiseAdapter(
                    Describe(*stall_) + ": it is blocked, or the limit lies beyond its reach",
                    "cycle", Describe(*stall_));
            break;
        case CycleEnd::StartFailed:
            RaiseExchange(MessageFor(result_.start.result), StepOf(result_.start.result),
                          result_.start.link);
        case CycleEnd::TickFailed:
            RaiseExchange(MessageFor(result_.failure.outcome), result_.failure.failedStep,
                          result_.failure.link);
    }
    throw py::stop_iteration();
}

void Cycle::Close() {
    // Set before Stop() takes stopMutex_: Start() either sees it under that mutex and starts
    // nothing, or has already started the thread, which Stop() then joins.
    closed_ = true;
    ready_.notify_all();
    const GilReleased released;
    Stop();
}

void Cycle::Start() {
    table_ = StartingTable();
    Adapter& adapter = servo_.GetAdapter();
    // Held here until the run starts, so that a close() meanwhile does not
    // give the adapter back while the servo is being found.
    Adapter::Claim claim = adapter.Hold();
    // Taken for the position page first, as `position cycle` does.
    const Identification found = [&] {
        const GilReleased released;
        return IdentifyServo(adapter.Link(), table_, IdentifyMode::Position);
    }();
    if (found.result != IdentifyResult::Ok) {
        // No thread will set done_ after a failed search, so both flags are set here and the next
        // call ends the iteration instead of waiting.
        done_ = true;
        reported_ = true;
        RaiseIdentify(found, table_);
    }
    // The hooks run on the worker without the interpreter's lock, so they must not touch Python.
    // limits_, number_ and stall_ need no mutex, as nothing else uses them before the join.
    hooks_.onStarted = [this](const AngleLimits& limits) { limits_ = limits; };
    hooks_.onTick = [this](const CycleTick& tick, int) {
        if (tick.stall) {
            stall_ = tick.stall;
            return false;
        }
        for (int i = 0; i < tick.reversalCount; ++i) {
            const Reversal& r = tick.reversals[static_cast<std::size_t>(i)];
            const bool timed = r.fullTraverse && r.figuresMeasured;
            // An untimed reversal gets 0.0 and 0 with timed false, so figures that do not belong
            // to it are not passed on.
            ReversalFigures f{++number_,
                              r.atMinimum ? "minimum" : "maximum",
                              r.atMinimum ? limits_.minimum : limits_.maximum,
                              r.ticks,
                              r.ticks * kTickMs,
                              timed,
                              timed ? tick.figures.secPer60 : 0.0,
                              timed ? tick.figures.rpm : 0};
            {
                const std::lock_guard lock(mutex_);
                queue_.push_back(f);
            }
            ready_.notify_all();
            // The last reversal is queued before the run is ended: with a count of 3, the third is
            // still delivered, and further ones in the same tick are dropped.
            if (count_ > 0 && number_ >= count_) return false;
        }
        return true;
    };
    const std::lock_guard lock(stopMutex_);
    if (closed_) {
        // Closed from another thread while the servo was being found.
        done_ = true;
        return;
    }
    // From here on Stop() gives the adapter back; on the earlier ways out the local claim does.
    claim_ = std::move(claim);
    sim::KeepSimulatorTime(adapter.Simulator(), hooks_.clock);
    keptTime_ = true;
    thread_ = std::jthread([this](std::stop_token stop) {
        result_ = RunCycle(servo_.GetAdapter().Link(), table_, cycle_, stop, hooks_);
        {
            const std::lock_guard lock(mutex_);
            // Set under the mutex, so that the waiting iterator cannot miss the notification
            // between its test and its sleep.
            done_ = true;
        }
        ready_.notify_all();
    });
}

void Cycle::Stop() {
    const std::lock_guard lock(stopMutex_);
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    // After the join, so the run no longer uses the link or the simulator's time when the next
    // call can claim the adapter.
    if (keptTime_) sim::ReturnSimulatorTime(servo_.GetAdapter().Simulator());
    keptTime_ = false;
    claim_.Release();
}

void BindCycle(py::module_& m) {
    py::class_<ReversalFigures>(m, "Reversal", "One reversal of the position cycle.")
        .def_readonly("number", &ReversalFigures::number)
        .def_readonly("side", &ReversalFigures::side)
        .def_readonly("limit", &ReversalFigures::limit)
        .def_readonly("ticks", &ReversalFigures::ticks)
        .def_readonly("ms", &ReversalFigures::ms)
        .def_readonly("timed", &ReversalFigures::timed)
        .def_readonly("sec_per_60", &ReversalFigures::secPer60)
        .def_readonly("rpm", &ReversalFigures::rpm)
        .def("__repr__", [](const ReversalFigures& r) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "<Reversal %d at %s %d after %lld ticks: S/60 %.2f, rpm %d%s>", r.number,
                          r.side.c_str(), r.limit, static_cast<long long>(r.ticks), r.secPer60,
                          r.rpm, r.timed ? "" : " (not timed)");
            return std::string(text);
        });

    // __exit__ returns None, so an exception from the with block is not swallowed.
    py::class_<Cycle>(m, "Cycle", "The position cycle's reversals; iterate over it.")
        .def("__iter__", [](Cycle& self) -> Cycle& { return self; })
        .def("__next__", &Cycle::Next)
        .def("close", &Cycle::Close)
        .def("__enter__", [](Cycle& self) -> Cycle& { return self; })
        .def("__exit__", [](Cycle& self, const py::args&) { self.Close(); });
}

}  // namespace quandor::python
