#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "firmware/firmware_image.h"
#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/pulse_signal.h"
#include "ops/restore_output.h"
#include "table/servo_table.h"
#include "ui/quandor_dialog.h"

namespace Ui {
class ServoTestForm;
}

namespace quandor {

// The test page: drives the servo with the adapter's test pulses (a width by
// hand, the Sweep and Step patterns, period and adjustment, a window of
// widths, the fail-safe test), and switches the adapter between pulse output
// and the bus for the other pages.
//
// Everything runs on the UI thread except the firmware upgrade's worker,
// which calls RestoreOutput at its end; the worker hands its effects on the
// controls to the UI thread.
class ServoTest : public ui::QuandorDialog {
    Q_OBJECT
public:
    ServoTest(CServoUsb* link, ServoTable* table);
    ~ServoTest() override;

    // Makes the page a hidden child of parent. The controls exist from
    // construction, so the operations below are safe before this.
    void Create(QWidget* parent);

    // Stops a running Sweep or Step and gives the mode controls back, unless
    // the fail-safe test holds the controls off.
    void StopAuto();
    int IdentifyServo(IdentifyMode mode);  // 1 found and set up, 0 after telling the user why
    void RestoreOutput(Reidentify reidentify);
    void SetPulse(std::uint16_t width);
    void SetPeriod(std::uint16_t period);
    void SetAdjust(std::uint8_t value);
    void EnableControls(int on);

    // The signal as last output; outputOn is what the fail-safe button says.
    SignalState Signal() const;

    // One tick of the running pattern. The page's timer calls it; tests call
    // it directly instead of waiting for real time.
    void OnTimerTick();

    // Controls to fields (save) or back, in the order auto mode, sweep time,
    // step size, cycle, adjust, MIN, MAX. Saving stops at the first edit that
    // holds no integer, after prompting; the later fields keep their values.
    bool DoDataExchange(bool save);

    // True from WRITE until the upgrade's worker has restored the adapter.
    bool Upgrading() const { return upgrading_; }

signals:
    // While an upgrade holds the link, whoever could start another exchange
    // (the main window's page switches) keeps away.
    void UpgradeRunning(bool running);

private:
    void InitControls();
    void ConnectControls();

    void OnScroll(int action);
    void OnModeChange();
    void OnStartStop();
    void OnCycleSet();
    void OnSignalSet();
    void OnFailSafe();
    void OnAbout();
    // The firmware upgrade group, in servo_test_upgrade.cpp.
    void ConnectUpgrade();
    void OnOpen();
    void OnWrite();
    void UpgradeThread();
    void ShowUpgradeOutcome(const char* message, bool messageFirst);
    void FinishUpgrade();
    void JoinUpgrade();

    bool SweepMode() const { return autoMode_ == 0; }
    void EnableModeEdit();
    void ShowWidth(std::uint16_t width);
    void LimitMessage(int low, int high);
    // Runs fn on the UI thread: at once when already there, else queued,
    // waiting for it when wait is set.
    void RunOnUi(const std::function<void()>& fn, bool wait);

    CServoUsb* link_;
    ServoTable* table_;
    std::unique_ptr<Ui::ServoTestForm> ui_;
    QTimer timer1_;

    // What the generator was last given; RestoreOutput reads these from the
    // upgrade worker.
    std::atomic<std::uint16_t> width_{1500};
    std::atomic<std::uint16_t> period_{20000};
    std::atomic<std::uint8_t> adjust_{0};

    // Fields of the data exchange.
    int autoMode_ = 0;  // 0 Sweep, 1 Step
    int sweepTime_ = 500;
    int stepSize_ = 10;
    int cycle_ = 20000;
    int adjustUs_ = 0;
    int min_ = 900;
    int max_ = 2100;

    // The window the patterns and the scroll bar keep to; only Signal SET
    // changes it.
    int signalMin_ = 900;
    int signalMax_ = 2100;

    // The running Step ramp. A Sweep run switched to Step mid-way starts
    // from here, so it begins rising at the window's low end.
    int stepPos_ = 900;
    int stepDir_ = 0;  // 0 rising, 1 falling

    // The loaded firmware; the worker reads it, and no load runs meanwhile.
    FirmwareImage image_;
    std::atomic<bool> continue_{false};  // cleared by CANCEL, read before every block
    bool upgrading_ = false;             // UI thread only
    std::atomic<bool> workerDone_{true};
    std::thread worker_;
};

}  // namespace quandor
