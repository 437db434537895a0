#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_lock.h"
#include "link/hid_transport.h"
#include "sim/sim_clock.h"
#include "sim/sim_options.h"
#include "sim/sim_servo.h"

namespace quandor::sim {

// What the servo line "sees" from the adapter's pulse generator.
struct PulseOutput {
    bool pulseMode = true;  // false: bus mode
    bool outputOn = false;
    std::uint16_t width = 1500;
    std::uint16_t period = 20000;
    std::uint8_t adjust = 0;
    // Whether the signal drives a servo: pulse mode with the output on, and
    // a servo that runs its firmware (its bootloader alone takes no signal).
    // Pulse() fills it in from the servo; the adapter itself cannot know it.
    bool drivesServo = false;
};

// A complete virtual adapter with one virtual servo behind it, speaking the
// same reports as the real one. Thread-safe: the link may run on another
// thread than the test that inspects it.
class SimulatedAdapter : public HidTransport {
public:
    // The timing models: a feature report (a control transfer) takes about
    // one frame; an input report waits for the host's next poll of the
    // interrupt endpoint, 1 ms at full speed and 8 ms at low speed.
    static constexpr std::chrono::microseconds kFeatureReportTime{1000};
    static constexpr std::chrono::microseconds kFullSpeedPoll{1000};
    static constexpr std::chrono::microseconds kLowSpeedPoll{8000};
    // What an exchange of so many reports costs under a timing model.
    static std::chrono::microseconds ModelTime(Timing timing, int featureReports, int inputReports);

    // With a state file, takes its lock (waiting as long as the options say
    // while another run holds it) and loads it; the lock is held until the
    // adapter is destroyed, so that two runs never both load the same state
    // and each save their own change over the other's.
    explicit SimulatedAdapter(SimOptions options = {});
    ~SimulatedAdapter() override;  // saves the state file, if any

    // HidTransport
    OpenResult Open() override;
    bool IsOpen() const override;
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override;
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int timeoutMs) override;
    void DiscardPendingInput() override;
    std::string Describe() const override;
    // The state file could not be used because another run holds it (see
    // StateError), as opposed to a file that is unusable in itself.
    bool StateBusy() const { return stateBusy_; }
    // Gone from being unplugged until opened again (with replug=MS, once
    // its time has come).
    Presence Look() override;
    // Pulls the cable now, as unplug=K does after K reports; with replug=MS
    // it can be found again MS ms of simulator time later. For tests.
    void PullOut();

    // An input report is queued and not held back as late: a read would
    // take it (under a timing model, once its time has come). The USB
    // gadget asks before each read, so that it waits only for what comes.
    bool InputWaiting() const;
    // How long until the next input report that InputWaiting sees may be
    // read (zero once its time has come); none when InputWaiting is false.
    std::optional<SimClock::duration> InputDueIn() const;

    // For the USB gadget: the host's own USB stack carries each feature
    // report and spends its time on the cable, so the report is taken at
    // once; the timing model then paces only the replies. A gadget that
    // slept here would miss the host's next report, which the kernel's HID
    // gadget keeps in a single buffer.
    void TakeReportsAtOnce() {
        std::lock_guard lock(mutex_);
        reportsAtOnce_ = true;
    }

    // For tests and the command line.
    PulseOutput Pulse() const;
    // The last kHistory complete packets the adapter took, in order (adapter
    // instructions included), and the last kHistory replies it queued. Older
    // ones are forgotten, so that a run of hours does not grow; kHistory holds
    // a whole upgrade of the largest image with every block sent twice.
    static constexpr std::size_t kHistory = 2048;
    std::vector<std::vector<std::uint8_t>> Received() const;
    std::vector<std::vector<std::uint8_t>> Replies() const;
    void ClearLog();
    // The last kWidthHistory pulse widths, in the order the generator was
    // given them: enough for a ramp at a step of 1 us across the whole range
    // and back.
    static constexpr std::size_t kWidthHistory = 8192;
    std::vector<std::uint16_t> WidthHistory() const;

    // The servo on the bus now (with fleet=..., the one in place or next),
    // copied under the lock: the link may be changing it on another thread.
    SimServo ServoSnapshot() const;
    // How many blocks the bootloader has taken so far.
    int BlocksTaken() const;
    // Runs fn on the servo under the lock and returns what it returns: for
    // tests that set the servo up or look at more than one thing at once.
    // fn must not call back into the adapter.
    template <class Fn>
    decltype(auto) WithServo(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return std::forward<Fn>(fn)(servo_);
    }
    SimClock& Clock() { return clock_; }
    const SimOptions& Options() const { return options_; }
    // With fleet=...: how many servos have left the bus so far.
    std::size_t FleetServosGone() const;

    // Writes the state file now. It is also written on destruction, and as a
    // transfer takes the servo's firmware away (block 1) or gives it one (the
    // last block), so that a run killed mid-transfer leaves the file true.
    // False with a message when it could not be written.
    bool SaveState(std::string* error = nullptr);
    // Why the state file given in the options could not be locked or read, or "".
    std::string StateError() const;

private:
    void HandlePacket(const std::vector<std::uint8_t>& packet);
    // The row of servos: false when the packet finds no servo on the bus.
    bool FleetServoFor(const std::vector<std::uint8_t>& packet);
    SimServo FreshFleetServo();  // the servo at fleetIndex_, from its factory settings
    void QueueReply(std::vector<std::uint8_t> reply);
    bool CountReport();  // false once unplugged
    void Unplug();       // under the lock

    SimOptions options_;
    SimClock clock_;
    SimServo servo_;

    mutable std::mutex mutex_;
    bool open_ = false;
    bool unplugged_ = false;
    bool reportsAtOnce_ = false;
    bool stateBusy_ = false;  // another run held the state file for the whole wait
    std::mutex saveMutex_;    // taken before mutex_, never while holding it
    std::string savedText_;   // the state as last saved, to save each state once
    bool saveDue_ = false;    // the firmware's completeness changed: save now
    bool replugged_ = false;  // an unplug happens once
    SimClock::time_point unpluggedAt_{};
    // The row of servos: which one is (or comes next) on the bus, whether the
    // run has used it, and how many broadcast pings found the bus empty.
    std::size_t fleetIndex_ = 0;
    bool fleetServoUsed_ = false;
    int emptyPings_ = 0;
    long reportCount_ = 0;
    long replyCount_ = 0;
    SimClock::time_point busyUntil_{};
    PulseOutput pulse_;
    std::vector<std::uint8_t> incoming_;
    struct Pending {
        std::uint8_t payload[kPayload];
        SimClock::time_point readyAt;
        bool late;  // arrives only once the read waiting for it has given up
    };
    [[nodiscard]] ReadResult TimeOut(std::unique_lock<std::mutex>& lock, int timeoutMs);
    bool LoadState();
    SimClock::time_point BackToBack(SimClock::time_point now) const;
    std::deque<Pending> inbox_;
    std::deque<std::vector<std::uint8_t>> received_;
    std::deque<std::vector<std::uint8_t>> replies_;
    std::deque<std::uint16_t> widths_;
    std::string stateError_;
    FileLock stateLock_;
};

}  // namespace quandor::sim
