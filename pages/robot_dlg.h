#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>

#include "link/servo_usb.h"
#include "motion/cycle_timer.h"
#include "motion/position_cycle.h"
#include "table/servo_table.h"
#include "ui/link_jobs.h"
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
// Three states, told by the START/STOP caption: idle; polling, where a 20 ms
// window timer posts a status read to the link worker (one at a time: a
// poll still waiting or running makes the next tick skip); and cycling,
// where the cycle timer's own thread posts a tick of the cycle to the link
// worker every 20 ms. A cycle's ticks work on a run of their own (its copy
// of the table and the cycle's counters) that only the link worker touches;
// what a tick means for the controls reaches the UI thread as queued calls,
// and every way out of a run joins the timer's thread and cancels its jobs.
class CRobotDlg : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing; the table is the main window's, and so are the jobs
    // (without them the page runs a link worker of its own).
    CRobotDlg(CServoUsb* link, ServoTable* table, ui::LinkJobs* jobs = nullptr);
    ~CRobotDlg() override;

    // Builds the page's controls from its template as a hidden child of parent.
    void Create(QWidget* parent);

    // The jobs this page's exchanges run as; tests wait for them.
    ui::LinkJobs& Jobs() const { return *jobs_; }

    // Called when the main window leaves this page and when the program
    // closes: ends any run. The torque button reads "ON" again, as entering
    // the page switches the torque on; only the "Enable" box is enabled.
    void StopMotion();

    // How the cycle's thread is started; tests make it fail.
    void SetCycleLauncher(CycleTimer::Launcher launcher);
    bool CycleThreadActive() const { return cycleTimer_.Active(); }
    bool Polling() const { return pollTimer_.isActive(); }
    ui::PositionChart* Chart() const { return chart_; }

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
    struct CycleRun;
    void StartTicking(const std::shared_ptr<CycleRun>& run);
    // On the UI thread, from the cycle's jobs.
    void ApplyCycleTick(const CycleTick& tick, int periods, std::uint64_t run);
    void OnCycleFailed(std::uint64_t run);
    // Ends both timers, joining the cycle's thread; enables nothing.
    void EndRun();

    void ShowGoal(int value);
    void ShowStatus(const LiveStatus& status);
    void ShowChart(bool running);

    CServoUsb* link_;
    ServoTable* table_;
    std::unique_ptr<ui::LinkJobs> ownJobs_;
    ui::LinkJobs* jobs_;
    float secPer60_ = 0.0f;
    int rpm_ = 0;
    int cycleChecked_ = 0;  // the "Enable" box, through the data exchange
    // The cycle's counters and figures carry over from run to run; a run
    // holds them while it is active.
    std::shared_ptr<PositionCycle> cycle_ = std::make_shared<PositionCycle>();
    QTimer pollTimer_;
    bool pollWaiting_ = false;  // a status read is queued or running
    std::uint64_t run_ = 0;     // which cycle run the queued calls belong to
    ui::PositionChart* chart_ = nullptr;
    std::unique_ptr<Ui::CRobotDlg> ui_;
    // Last, so that it is stopped before anything its thread uses goes.
    CycleTimer cycleTimer_;
};

}  // namespace quandor
