#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "link/servo_usb.h"
#include "motion/position_io.h"
#include "motion/speed_figures.h"
#include "motion/tick.h"
#include "table/servo_table.h"

namespace quandor {

// How close to a limit counts as arrival, in position units.
constexpr int kArrivalWindow = 5;

// A servo that gets no closer to the limit it was sent to by at least
// kStallProgress units in kStallTicks ticks does not get there: it is
// blocked, stalled, or the limit lies beyond what it can reach. Progress is
// counted from the closest point of the leg so far, so that a servo hunting
// back and forth on the spot makes none. The arrival window's units rise
// above the jitter of a position reading; and even a servo ten times slower
// than the slowest data sheet figure (1 s per 60 degrees, some 280 units a
// second) covers them within a fifth of a second, a few ticks. Three
// seconds, counted in ticks as the figures are, leave ample room for a start
// from standstill, the servo's own acceleration and a slow link, and still
// tell a script of the stall within seconds.
constexpr int kStallProgress = kArrivalWindow;
constexpr std::int64_t kStallTicks = 3000 / kTickMs;

// A leg that has stalled: toward which limit, where the servo stands and
// how long it has made no progress.
struct Stall {
    bool towardMaximum = false;
    std::int16_t limit = 0;
    int position = 0;
    std::int64_t ticks = 0;  // since its last progress
};
// "The servo made no progress toward the maximum limit 811 for 3.0 s and
// stands at 700"
std::string Describe(const Stall& stall);

enum class CycleStart {
    Ok,
    LimitsNotRead,   // "Read Servo Fail!"
    TorqueNotSet,    // "Write Servo Fail!"
    GoalNotWritten,  // "Write Servo Fail!"
};
const char* MessageFor(CycleStart result);
// The exchange a start stopped at: "read of the angle limits", "write of
// TorqueEnable", "write of GoalPosition"; "" for Ok.
const char* StepOf(CycleStart result);

struct [[nodiscard]] CycleStartResult {
    CycleStart result = CycleStart::Ok;
    LinkResult link;  // the failed exchange
    bool Ok() const { return result == CycleStart::Ok; }
};

// Readies the servo for a cycle: reads both angle limits, switches the
// torque on and sends the minimum limit as the first goal, stopping at the
// first step that fails.
CycleStartResult StartCycle(CServoUsb& link, ServoTable& table);

// One arrival at a limit and what was sent in answer.
struct Reversal {
    bool atMinimum = true;   // arrived at the minimum, now driven to the maximum
    std::int16_t goal = 0;   // the limit sent as the new goal
    std::int64_t ticks = 0;  // ticks the traverse took
    // The first arrival of a run ends a traverse from wherever the servo
    // stood, not from the other limit: timing it by the whole span would
    // give figures that are plainly wrong.
    bool fullTraverse = false;
    bool figuresMeasured = false;  // false for a part traverse or one of no ticks
};

struct [[nodiscard]] CycleTick {
    enum class Outcome {
        Ok,
        Failed,   // a status read or a goal write failed: "Connect Servo Fail!"
        Stopped,  // the run was being stopped; no goal was sent
    };
    Outcome outcome = Outcome::Ok;
    LinkResult link;              // why it failed
    const char* failedStep = "";  // "read of the live status" or "write of GoalPosition"
    LiveStatus status;
    SpeedFigures figures;
    // Both reversals can happen in one tick, minimum first, when the limits
    // are at most twice the window apart or reversed.
    std::array<Reversal, 2> reversals{};
    int reversalCount = 0;
    // Set on every tick of a leg that has made no progress for kStallTicks
    // ticks, until it makes some; the cycle itself goes on as before.
    std::optional<Stall> stall;
};
const char* MessageFor(CycleTick::Outcome outcome);

// Drives the servo back and forth between its angle limits, one status read
// per tick; each arrival within the window of the limit it was sent to sends
// it to the other limit and times the traverse. Not thread-safe: while a run
// is active only the thread that ticks it may touch it.
class PositionCycle {
public:
    static constexpr int kAtMinimum = 1;  // leg bit: driven to the maximum
    static constexpr int kAtMaximum = 2;  // leg bit: driven to the minimum

    // Starts counting afresh; the figures of earlier runs are kept.
    void Begin();

    // One tick: periods is how many 20 ms periods passed since the last one
    // (more than 1 when ticks were skipped, as time is counted, not
    // measured). A stop requested before a goal write ends the tick there.
    CycleTick Tick(CServoUsb& link, ServoTable& table, int periods = 1,
                   const std::stop_token& stop = {});

    int LegFlags() const { return legFlags_; }
    std::int64_t Ticks() const { return ticks_; }
    const SpeedFigures& Figures() const { return figures_; }

private:
    bool Reverse(CServoUsb& link, ServoTable& table, bool atMinimum, std::int16_t goal,
                 CycleTick& result);
    // Follows the leg's progress toward its limit; the stall, if it is one.
    std::optional<Stall> WatchProgress(int position, const AngleLimits& limits, int periods);

    int legFlags_ = 0;
    std::int64_t ticks_ = 0;
    SpeedFigures figures_;
    // The leg's closest approach to its limit that counted as progress, and
    // the ticks since; none at the start of a leg.
    std::optional<int> closest_;
    std::int64_t sinceProgress_ = 0;
};

}  // namespace quandor
