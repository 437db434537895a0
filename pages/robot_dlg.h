#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "link/servo_usb.h"
#include "motion/cycle_run.h"
#include "motion/position_cycle.h"
#include "table/servo_table.h"
#include "ui/adapter_session.h"
#include "ui/quandor_dialog.h"

namespace Ui {
class CRobotDlg;
}

namespace quandor {

namespace ui {
class PositionChart;
}

// The position control page: moves the servo over the bus, shows its live
// state and times it running between its angle limits.
//
// The states (State): idle; polling, where a 20 ms window timer queues a
// status read (one at a time: a poll still waiting or running makes the next
// tick skip); starting and then cycling, where the cycle's ticks run on the
// link and reach the page as queued calls. While a run is active the goal slider, START/STOP,
// the torque button and the tabs stay live: their jobs open no transaction,
// and at most one of each kind waits.
//
// A job whose page was left shows nothing: leaving stops the page's jobs,
// and a job stopped or skipped shows no result.
class CRobotDlg : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing. The session's table and jobs are the page's; whoever
    // owns the session shuts it down before the page goes.
    explicit CRobotDlg(ui::AdapterSession& session);
    ~CRobotDlg() override;

    // Builds the page's controls from its template as a hidden child of parent.
    void Create(QWidget* parent);

    // The jobs this page's exchanges run as; tests wait for them.
    ui::AdapterSession& Session() const { return *session_; }

    // Called when the main window leaves this page and when the program
    // closes: ends any run. The torque button reads "ON" again, as entering
    // the page switches the torque on; only the "Enable" box is enabled.
    void StopMotion();

    // From START with the "Enable" box until the run has ended (STOP, leaving
    // the page, or the cycle's job ending) and while its job is still there.
    bool CycleActive() const;
    // Starting: from START with the "Enable" box until the cycle's start
    // (limits read, torque on, first goal) is shown; STOP meanwhile ends it.
    enum class State { Idle, Polling, Starting, Cycling };
    State CurrentState() const { return run_.state; }
    bool Polling() const { return run_.state == State::Polling; }
    ui::PositionChart* Chart() const { return chart_; }
    // The time the next cycle runs on; tests give it a virtual clock.
    void SetCycleClock(CycleClock clock) { cycleClock_ = std::move(clock); }

private:
    void OnInitDialog();
    void DoDataExchange(bool save);
    void PlacePicture();

    void OnTorqueClicked();
    void OnGoalScroll();
    void OnStartClicked();
    void BeginCycle();
    void BeginPolling();
    void OnPollTick();
    // On the UI thread, from the cycle's job.
    void ShowCycleStarted(const AngleLimits& limits, std::uint64_t run);
    void ApplyCycleTick(const CycleTick& tick, int periods, std::uint64_t run);
    void OnCycleEnded(const CycleRunResult& result, std::uint64_t run);
    // Ends the polling and asks the cycle's job to stop; enables nothing.
    void EndRun();

    void ShowGoal(int value);
    void ShowStatus(const LiveStatus& status);
    // "Not moving" while a cycle's leg has stalled, with the details as its
    // tip; nothing otherwise.
    void ShowStall(const std::optional<Stall>& stall);
    void ShowChart(bool running);

    ServoTable* table_;
    // What the page is doing, with what belongs to it.
    struct Run {
        State state = State::Idle;
        // Which cycle run the queued ticks belong to: those of a run that
        // was stopped may still arrive.
        std::uint64_t id = 0;
        // What the last torque click asked for, while its job has not
        // answered: a second click then switches back rather than asking
        // for the same.
        std::optional<bool> torqueAsked;
    } run_;
    ui::AdapterSession* session_;
    float secPer60_ = 0.0f;
    int rpm_ = 0;
    int cycleChecked_ = 0;  // the "Enable" box, through the data exchange
    // The cycle's counters and figures carry over from run to run; a run
    // holds them while it is active.
    std::shared_ptr<PositionCycle> cycle_ = std::make_shared<PositionCycle>();
    CycleClock cycleClock_;
    QTimer pollTimer_;
    ui::PositionChart* chart_ = nullptr;
    std::unique_ptr<Ui::CRobotDlg> ui_;
};

}  // namespace quandor
