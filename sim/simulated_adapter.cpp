#include "sim/simulated_adapter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/atomic_save.h"
#include "common/read_file.h"
#include "common/utf8_path.h"
#include "link/instructions.h"
#include "link/packet.h"
#include "link/servo_status.h"
#include "sim/sim_state.h"
#include "table/servo_table.h"

namespace quandor::sim {

std::chrono::microseconds SimulatedAdapter::ModelTime(Timing timing, int featureReports,
                                                      int inputReports) {
    switch (timing) {
        case Timing::None:
            return std::chrono::microseconds(0);
        case Timing::Full:
            return featureReports * kFeatureReportTime + inputReports * kFullSpeedPoll;
        case Timing::Low:
            return featureReports * kFeatureReportTime + inputReports * kLowSpeedPoll;
    }
    return std::chrono::microseconds(0);
}

namespace {

// Keeps the last entries of a history, as many as it holds.
template <class T>
void Remember(std::deque<T>& history, T entry, std::size_t holds = SimulatedAdapter::kHistory) {
    if (history.size() >= holds) history.pop_front();
    history.push_back(std::move(entry));
}

template <class T>
std::vector<T> Copy(const std::deque<T>& history) {
    return std::vector<T>(history.begin(), history.end());
}

std::string WaitText(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

}  // namespace

SimulatedAdapter::SimulatedAdapter(SimOptions options)
    : options_(std::move(options)), servo_(options_, clock_) {
    // The adapter powers up relaying the bus, with the pulse output off.
    pulse_.pulseMode = false;
    pulse_.outputOn = false;
    if (!options_.statePath.empty()) LoadState();
    if (!options_.fleet.empty()) servo_ = FreshFleetServo();
}

SimServo SimulatedAdapter::FreshFleetServo() {
    SimOptions o = options_;
    o.version = options_.fleet[fleetIndex_];
    return SimServo(o, clock_);
}

SimulatedAdapter::~SimulatedAdapter() {
    // A state file that could not be read is left as it is, never replaced.
    if (options_.statePath.empty() || !stateError_.empty()) return;
    try {
        SaveState();
    } catch (...) {
        // Nothing sensible is left to tell at this point; the old file stays.
    }
}

bool SimulatedAdapter::LoadState() {
    // Refused before the lock, so that no lock file is made beside a device
    // or in a folder that was never meant to hold one. The read looks again.
    if (const std::string why = NotARegularFile(PathFromUtf8(options_.statePath)); !why.empty()) {
        stateError_ = "cannot read the simulator state file " + options_.statePath + ": " + why;
        return false;
    }
    // Beside the file itself, so that a link to it and its own name share
    // one lock.
    std::error_code ec;
    std::filesystem::path lockPath = SaveTarget(PathFromUtf8(options_.statePath), ec);
    if (ec) {
        stateError_ =
            "cannot read the simulator state file " + options_.statePath + ": " + ec.message();
        return false;
    }
    lockPath += ".lock";
    std::string why;
    switch (stateLock_.Acquire(lockPath, options_.stateWait, options_.onStateWait, &why)) {
        case LockResult::Locked:
            break;
        case LockResult::Busy:
            stateBusy_ = true;
            stateError_ = "the simulator state file " + options_.statePath +
                          " is in use by another run (waited " + WaitText(options_.stateWait) +
                          " for it)";
            return false;
        case LockResult::Failed:
            stateError_ = "cannot lock the simulator state file " + options_.statePath + ": " + why;
            return false;
    }
    stateError_ = ReadStateFile(options_.statePath, servo_);
    if (!stateError_.empty()) return false;
    // A run that would lose its state at the end is refused before it starts
    // (one that cannot even be read was told so above, with the reason).
    if (IsReadOnlyFile(PathFromUtf8(options_.statePath))) {
        stateError_ = "the simulator state file " + options_.statePath +
                      " is read-only: the run could not save the servo's state in it (make it "
                      "writable, or name another file)";
        return false;
    }
    if (options_.idGiven) servo_.SetReg(reg::ServoId, options_.id);
    if (options_.versionGiven) servo_.SetReg(reg::FirmwareVersion, options_.version);
    if (options_.orderGiven) servo_.SetReg(reg::ByteOrderFlag, options_.bigEndian ? 1 : 0);
    if (options_.bootloaderOnly) servo_.SetFirmwareComplete(false);
    return true;
}

bool SimulatedAdapter::SaveState(std::string* error) {
    if (options_.statePath.empty()) return true;
    // The link's thread saves mid-transfer while the owner may save too.
    std::lock_guard saving(saveMutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = StateText(servo_);
    }
    // The command line saves before it reports, and the destructor saves
    // again: a state already on the disk is not written twice.
    if (text == savedText_) return true;
    const std::string problem = WriteStateFile(options_.statePath, text);
    if (error) *error = problem;
    if (problem.empty()) savedText_ = std::move(text);
    return problem.empty();
}

std::string SimulatedAdapter::StateError() const {
    return stateError_;
}

OpenResult SimulatedAdapter::Open() {
    std::lock_guard lock(mutex_);
    if (unplugged_ && options_.replugMs &&
        clock_.Now() >= unpluggedAt_ + std::chrono::milliseconds(options_.replugMs)) {
        // Plugged in again: the adapter powers up as it always does, relaying
        // the bus with the pulse output off. The servo keeps its settings,
        // and starts again on what it holds.
        unplugged_ = false;
        replugged_ = true;
        pulse_ = PulseOutput{};
        pulse_.pulseMode = false;
        pulse_.outputOn = false;
        servo_.PowerUp();
    }
    open_ = options_.adapterPresent && !unplugged_;
    return {open_, {}};
}

bool SimulatedAdapter::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

HidTransport::Presence SimulatedAdapter::Look() {
    std::lock_guard lock(mutex_);
    if (!open_) return Presence::Closed;
    // Unplugged, and not opened again since: a replug makes a new device.
    return unplugged_ ? Presence::Gone : Presence::Here;
}

void SimulatedAdapter::PullOut() {
    std::lock_guard lock(mutex_);
    if (!unplugged_) Unplug();
}

void SimulatedAdapter::Unplug() {
    unplugged_ = true;
    unpluggedAt_ = clock_.Now();
    incoming_.clear();
    inbox_.clear();
}

std::string SimulatedAdapter::Describe() const {
    return "MOBRIX Quandor (simulated)";
}

bool SimulatedAdapter::CountReport() {
    if (unplugged_) return false;
    ++reportCount_;
    if (options_.unplugAfter && reportCount_ > options_.unplugAfter && !replugged_) {
        Unplug();
        return false;
    }
    return true;
}

bool SimulatedAdapter::SendFeature(const std::uint8_t (&report)[kReportSize]) {
    std::unique_lock lock(mutex_);
    if (!open_ || !CountReport()) return false;
    if (options_.timing != Timing::None && !reportsAtOnce_) {
        // Reports of one packet follow each other back to back: each ends one
        // report time after the previous one, so the sleeps' own overshoot
        // does not add up over a long packet.
        busyUntil_ = BackToBack(clock_.Now()) + kFeatureReportTime;
        const auto until = busyUntil_;
        lock.unlock();
        clock_.SleepUntil(until);
        lock.lock();
    }
    incoming_.insert(incoming_.end(), report + 1, report + kReportSize);
    // Resynchronise on the FF FF header, then take a packet once it is whole;
    // the rest of its last report is padding.
    while (incoming_.size() >= 2 && !(incoming_[0] == 0xFF && incoming_[1] == 0xFF))
        incoming_.erase(incoming_.begin());
    if (incoming_.size() >= 4 && incoming_.size() >= incoming_[3] + 4u) {
        std::vector<std::uint8_t> packet(incoming_.begin(), incoming_.begin() + incoming_[3] + 4);
        incoming_.clear();
        HandlePacket(packet);
    }
    // Saved without the adapter's lock: the save takes it itself.
    if (std::exchange(saveDue_, false) && stateError_.empty()) {
        lock.unlock();
        (void)SaveState();
    }
    return true;
}

void SimulatedAdapter::HandlePacket(const std::vector<std::uint8_t>& packet) {
    Remember(received_, packet);
    if (packet[3] < 2 ||
        PacketChecksum(std::span(packet).subspan(2, packet.size() - 3)) != packet.back())
        return;  // a garbled packet is ignored, as on the wire
    const std::uint8_t id = packet[2], instr = packet[4];
    const std::vector<std::uint8_t> params(packet.begin() + 5, packet.end() - 1);

    if (id == BROADCAST_ID && instr >= INST_PULSE_MODE && instr <= INST_BOOT_ENTER) {
        switch (instr) {
            case INST_PULSE_MODE:
                pulse_.pulseMode = true;
                break;
            case INST_BUS_MODE:
                pulse_.pulseMode = false;
                break;
            case INST_PULSE_ON:
                pulse_.outputOn = true;
                break;
            case INST_PULSE_OFF:
                pulse_.outputOn = false;
                break;
            case INST_PULSE_SET:
                if (params.size() == 3 && params[0] == PULSE_WIDTH) {
                    pulse_.width = static_cast<std::uint16_t>(params[1] | params[2] << 8);
                    Remember(widths_, pulse_.width, kWidthHistory);
                } else if (params.size() == 3 && params[0] == PULSE_PERIOD) {
                    pulse_.period = static_cast<std::uint16_t>(params[1] | params[2] << 8);
                } else if (params.size() == 2 && params[0] == PULSE_ADJUST) {
                    pulse_.adjust = params[1];
                }
                break;
            case INST_BOOT_ENTER:
                if (!pulse_.pulseMode) servo_.EnterBoot();
                break;
            case INST_BOOT_DATA:
                if (!pulse_.pulseMode) {
                    const bool complete = servo_.FirmwareComplete();
                    if (auto reply = servo_.HandleBootData(params)) QueueReply(std::move(*reply));
                    // Block 1 leaves the servo without firmware and the last one
                    // gives it one: the file says so at once, so that a run
                    // killed between the two leaves a servo that runs only its
                    // bootloader, as a real one would be left.
                    if (servo_.FirmwareComplete() != complete) saveDue_ = true;
                }
                break;
            default:
                break;
        }
        return;
    }
    // In pulse mode the adapter drives the signal line: nothing reaches the bus.
    if (pulse_.pulseMode) return;
    if (!options_.fleet.empty() && !FleetServoFor(packet)) return;
    if (auto reply = servo_.Handle(packet)) QueueReply(std::move(*reply));
}

bool SimulatedAdapter::FleetServoFor(const std::vector<std::uint8_t>& packet) {
    // The swap follows the run's own waiting, counted in pings rather than
    // in time, so a slow machine sees the same row as a fast one.
    constexpr int kEmptyPings = 2;
    const bool broadcastPing = packet[2] == BROADCAST_ID && packet[4] == INST_PING;
    if (servo_.Present()) {
        if (broadcastPing && fleetServoUsed_) {
            servo_.SetPresent(false);  // taken away once the run is done with it
            ++fleetIndex_;
            emptyPings_ = 0;
            return false;
        }
        if (packet[4] == INST_READ || packet[4] == INST_WRITE) fleetServoUsed_ = true;
        return true;
    }
    if (!broadcastPing || fleetIndex_ >= options_.fleet.size()) return false;
    if (++emptyPings_ <= kEmptyPings) return false;
    servo_ = FreshFleetServo();
    fleetServoUsed_ = false;
    return true;
}

std::size_t SimulatedAdapter::FleetServosGone() const {
    std::lock_guard lock(mutex_);
    return fleetIndex_;
}

void SimulatedAdapter::QueueReply(std::vector<std::uint8_t> reply) {
    ++replyCount_;
    const long k = replyCount_;
    if (options_.dropReply == k) return;
    auto reseal = [&reply] {
        reply.back() = PacketChecksum(std::span(reply).subspan(2, reply.size() - 3));
    };
    if (options_.wrongIdReply == k) {
        reply[2] = static_cast<std::uint8_t>(reply[2] + 1);
        reseal();
    }
    if (options_.badLenReply == k) {
        reply[3] = static_cast<std::uint8_t>(reply[3] + 1);
        reply.insert(reply.end() - 1, 0);
        reseal();
    }
    if (options_.refuseReply == k) {
        // The servo still did what it was asked: the fault is in what it says.
        reply[4] = kErrorRange;
        reseal();
    }
    if (options_.badSumReply == k) reply.back() ^= 0x5A;
    Remember(replies_, reply);

    const bool late = options_.lateReply == k;
    auto readyAt = BackToBack(clock_.Now());
    const auto poll = options_.timing == Timing::Low    ? kLowSpeedPoll
                      : options_.timing == Timing::Full ? kFullSpeedPoll
                                                        : std::chrono::microseconds(0);
    for (std::size_t at = 0; at < reply.size(); at += kPayload) {
        Pending p{};
        std::memcpy(p.payload, reply.data() + at, std::min(kPayload, reply.size() - at));
        readyAt += poll;
        p.readyAt = readyAt;
        p.late = late;
        inbox_.push_back(p);
    }
}

SimClock::time_point SimulatedAdapter::BackToBack(SimClock::time_point now) const {
    // A sleep overshoots by a fraction of a millisecond; a report that
    // follows the last one closely starts where the model says that one
    // ended, not where the sleep happened to wake up.
    return now < busyUntil_ + kFeatureReportTime ? std::min(now, busyUntil_) : now;
}

HidTransport::ReadResult SimulatedAdapter::TimeOut(std::unique_lock<std::mutex>& lock,
                                                   int timeoutMs) {
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    if (options_.timing == Timing::None) {
        clock_.Skip(timeout);
    } else {
        const auto until = clock_.Now() + timeout;
        lock.unlock();
        clock_.SleepUntil(until);
        lock.lock();
    }
    // Whatever was late has come in by now, too late for this read.
    const auto now = clock_.Now();
    for (Pending& p : inbox_)
        if (p.late) p.late = false, p.readyAt = now;
    return ReadResult::Timeout;
}

HidTransport::ReadResult SimulatedAdapter::ReadInput(std::uint8_t (&payload)[kPayload],
                                                     int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!open_ || unplugged_ || inbox_.empty() || inbox_.front().late)
        return TimeOut(lock, timeoutMs);
    const auto readyAt = inbox_.front().readyAt;
    if (readyAt > clock_.Now() + std::chrono::milliseconds(timeoutMs))
        return TimeOut(lock, timeoutMs);
    if (!CountReport()) return TimeOut(lock, timeoutMs);
    if (options_.timing != Timing::None) {
        lock.unlock();
        clock_.SleepUntil(readyAt);
        lock.lock();
        if (inbox_.empty()) return TimeOut(lock, timeoutMs);
    }
    std::memcpy(payload, inbox_.front().payload, kPayload);
    inbox_.pop_front();
    return ReadResult::Ok;
}

bool SimulatedAdapter::InputWaiting() const {
    std::lock_guard lock(mutex_);
    return open_ && !unplugged_ && !inbox_.empty() && !inbox_.front().late;
}

std::optional<SimClock::duration> SimulatedAdapter::InputDueIn() const {
    std::lock_guard lock(mutex_);
    if (!open_ || unplugged_ || inbox_.empty() || inbox_.front().late) return std::nullopt;
    if (options_.timing == Timing::None) return SimClock::duration::zero();
    return std::max(SimClock::duration::zero(), inbox_.front().readyAt - clock_.Now());
}

void SimulatedAdapter::DiscardPendingInput() {
    std::lock_guard lock(mutex_);
    const auto now = clock_.Now();
    while (!inbox_.empty() && !inbox_.front().late && inbox_.front().readyAt <= now)
        inbox_.pop_front();
}

PulseOutput SimulatedAdapter::Pulse() const {
    std::lock_guard lock(mutex_);
    PulseOutput line = pulse_;
    line.drivesServo =
        line.pulseMode && line.outputOn && servo_.Present() && servo_.FirmwareComplete();
    return line;
}

std::vector<std::vector<std::uint8_t>> SimulatedAdapter::Received() const {
    std::lock_guard lock(mutex_);
    return Copy(received_);
}

std::vector<std::vector<std::uint8_t>> SimulatedAdapter::Replies() const {
    std::lock_guard lock(mutex_);
    return Copy(replies_);
}

std::vector<std::uint16_t> SimulatedAdapter::WidthHistory() const {
    std::lock_guard lock(mutex_);
    return Copy(widths_);
}

void SimulatedAdapter::ClearLog() {
    std::lock_guard lock(mutex_);
    received_.clear();
    replies_.clear();
    widths_.clear();
}

SimServo SimulatedAdapter::ServoSnapshot() const {
    std::lock_guard lock(mutex_);
    return servo_;
}

int SimulatedAdapter::BlocksTaken() const {
    std::lock_guard lock(mutex_);
    return servo_.BlocksTaken();
}

}  // namespace quandor::sim
