#pragma once

#include <QTimer>
#include <cstdint>
#include <memory>

#include "link/servo_usb.h"
#include "motion/cycle_timer.h"
#include "motion/position_cycle.h"
#include "table/servo_table.h"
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
// window timer reads the live status on the UI thread; and cycling, where the
// cycle timer's own thread reads the status and reverses the servo at the
// limits. While cycling, that thread alone touches the link, the image and
// the cycle; what it means for the controls reaches the UI thread as queued
// calls, and every way out of a run joins the thread.
class CRobotDlg : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing; the table is the main window's.
    CRobotDlg(CServoUsb* link, ServoTable* table);
    ~CRobotDlg() override;

    // Builds the page's controls from its template as a hidden child of parent.
    void Create(QWidget* parent);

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
    // On the UI thread, from the cycle's thread.
    void ApplyCycleTick(const CycleTick& tick, int periods, std::uint64_t run);
    void OnCycleFailed(std::uint64_t run);
    // Ends both timers, joining the cycle's thread; enables nothing.
    void EndRun();

    void ShowGoal(int value);
    void ShowStatus(const LiveStatus& status);
    void ShowChart(bool running);

    CServoUsb* link_;
    ServoTable* table_;
    float secPer60_ = 0.0f;
    int rpm_ = 0;
    int cycleChecked_ = 0;  // the "Enable" box, through the data exchange
    PositionCycle cycle_;
    QTimer pollTimer_;
    std::uint64_t run_ = 0;  // which cycle run the queued calls belong to
    ui::PositionChart* chart_ = nullptr;
    std::unique_ptr<Ui::CRobotDlg> ui_;
    // Last, so that it is stopped before anything its thread uses goes.
    CycleTimer cycleTimer_;
};

}  // namespace quandor
