/*
 * Moves a servo back and forth by reading its status once per tick and, on arrival at one angle
 * limit, writing the other as its goal. StartCycle and Begin come before the first Tick: one reads
 * the limits and sends the first goal, the other clears the run's counters. Tick lets Reverse
 * answer an arrival, then passes the position to WatchProgress, which reports a stall without
 * ending the cycle. The leg flags, tick count and closest distance carry over between ticks.
 */
#include "motion/position_cycle.h"

#include <cstdio>

#include "motion/tick.h"
#include "ops/fail_messages.h"

namespace quandor {

const char* MessageFor(CycleStart result) {
    switch (result) {
        case CycleStart::Ok:
            return "";
        case CycleStart::LimitsNotRead:
            return kReadFail;
        case CycleStart::TorqueNotSet:
        case CycleStart::GoalNotWritten:
            return kWriteFail;
    }
    return "";
}

const char* StepOf(CycleStart result) {
    switch (result) {
        case CycleStart::Ok:
            return "";
        case CycleStart::LimitsNotRead:
            return "read of the angle limits";
        case CycleStart::TorqueNotSet:
            return "write of TorqueEnable";
        case CycleStart::GoalNotWritten:
            return "write of GoalPosition";
    }
    return "";
}

std::string Describe(const Stall& stall) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "The servo made no progress toward the %s limit %d for %.1f s and stands "
                  "at %d",
                  stall.towardMaximum ? "maximum" : "minimum", stall.limit,
                  static_cast<double>(stall.ticks * kTickMs) / 1000.0, stall.position);
    return text;
}

const char* MessageFor(CycleTick::Outcome outcome) {
    return outcome == CycleTick::Outcome::Failed ? "Connect Servo Fail!" : "";
}

CycleStartResult StartCycle(CServoUsb& link, ServoTable& table) {
    // The limits are read first because the goal written in the last step is taken from the table.
    if (const LinkResult r = ReadAngleLimits(link, table); !r.Ok())
        return {CycleStart::LimitsNotRead, r};
    if (const LinkResult r = SetTorque(link, table, true); !r.Ok())
        return {CycleStart::TorqueNotSet, r};
    if (const LinkResult r = WriteGoal(link, table, LimitsOf(table).minimum); !r.Ok())
        return {CycleStart::GoalNotWritten, r};
    return {};
}

void PositionCycle::Begin() {
    legFlags_ = 0;
    ticks_ = 0;
    closest_.reset();
    sinceProgress_ = 0;
}

std::optional<Stall> PositionCycle::WatchProgress(int position, const AngleLimits& limits,
                                                  int periods) {
    // Until the first arrival the servo is sent to the minimum.
    const bool towardMaximum = legFlags_ == kAtMinimum;
    const int away = towardMaximum ? limits.maximum - position : position - limits.minimum;
    // The first tick of a leg sets the starting distance. After that closest_ moves only on a gain
    // of at least kStallProgress, so small steps add up: toward 811 from 700 the distance is 111,
    // 704 leaves 107 and does not count, 705 leaves 106 and does.
    if (!closest_ || away <= *closest_ - kStallProgress) {
        closest_ = away;
        sinceProgress_ = 0;
        return std::nullopt;
    }
    sinceProgress_ += periods;
    if (sinceProgress_ < kStallTicks) return std::nullopt;
    return Stall{towardMaximum, towardMaximum ? limits.maximum : limits.minimum, position,
                 sinceProgress_};
}

bool PositionCycle::Reverse(CServoUsb& link, ServoTable& table, bool atMinimum, std::int16_t goal,
                            CycleTick& result) {
    const AngleLimits limits = LimitsOf(table);
    // Tick calls Reverse at most once for each limit, so the index stays within the two entries.
    Reversal& r = result.reversals[static_cast<std::size_t>(result.reversalCount++)];
    r.atMinimum = atMinimum;
    r.goal = goal;
    r.ticks = ticks_;
    // Until a run's first arrival the servo came from where it stood.
    r.fullTraverse = legFlags_ != 0;
    // Assigned rather than or-ed: setting one bit clears the other, which arms the arrival check
    // for the opposite limit. fullTraverse has to be taken from the old value first.
    legFlags_ = atMinimum ? kAtMinimum : kAtMaximum;
    // On a part traverse the && skips the update, so figures_ keeps its earlier values.
    r.figuresMeasured =
        r.fullTraverse && UpdateSpeedFigures(figures_, ticks_, limits.minimum, limits.maximum);
    result.figures = figures_;
    result.link = WriteGoal(link, table, goal);
    if (!result.link.Ok()) {
        result.failedStep = "write of GoalPosition";
        return false;
    }
    // The new leg is timed from the tick whose goal write succeeded. sinceProgress_ needs no reset
    // here, as WatchProgress zeroes it on finding closest_ empty.
    ticks_ = 0;
    closest_.reset();  // a new leg
    return true;
}

CycleTick PositionCycle::Tick(CServoUsb& link, ServoTable& table, int periods,
                              const std::stop_token& stop) {
    CycleTick result;
    result.figures = figures_;
    // The read and the goal it may cause belong together.
    result.link = ReadLiveStatus(link, table);
    if (!result.link.Ok()) {
        result.failedStep = "read of the live status";
        result.outcome = CycleTick::Outcome::Failed;
        return result;
    }
    // Added before the arrival checks, so that a traverse ending in this tick includes the periods
    // leading up to it.
    ticks_ += periods;
    result.status = StatusOf(table);
    const int position = result.status.position;
    const AngleLimits limits = LimitsOf(table);

    // Minimum before maximum, on the same status: with limits close together
    // both reversals run in this one tick and the servo ends up sent to the
    // minimum.
    if (position - kArrivalWindow <= limits.minimum && !(legFlags_ & kAtMinimum)) {
        // A stop may have come during the status read; checking here keeps a new goal from being
        // sent after it.
        if (stop.stop_requested()) {
            result.outcome = CycleTick::Outcome::Stopped;
            return result;
        }
        if (!Reverse(link, table, true, limits.maximum, result)) {
            result.outcome = CycleTick::Outcome::Failed;
            return result;
        }
    }
    if (position + kArrivalWindow >= limits.maximum && !(legFlags_ & kAtMaximum)) {
        if (stop.stop_requested()) {
            result.outcome = CycleTick::Outcome::Stopped;
            return result;
        }
        if (!Reverse(link, table, false, limits.minimum, result)) {
            result.outcome = CycleTick::Outcome::Failed;
            return result;
        }
    }
    // After a reversal this starts the new leg.
    result.stall = WatchProgress(position, limits, periods);
    return result;
}

}  // namespace quandor
