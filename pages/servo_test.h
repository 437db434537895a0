#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/explanation.h"
#include "firmware/firmware_image.h"
#include "firmware/upgrade.h"
#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/pulse_signal.h"
#include "ops/restore_output.h"
#include "pages/upgrade_report.h"
#include "table/servo_table.h"
#include "ui/adapter_session.h"
#include "ui/quandor_dialog.h"

namespace Ui {
class ServoTestForm;
}

namespace quandor {

// Whether a return to the test signal first gives the servo back to pulse
// control.
enum class Reidentify { No = 0, Yes = 1 };

// The test page: drives the servo with the adapter's test pulses (a width by
// hand, the Sweep and Step patterns, period and adjustment, a window of
// widths, the fail-safe test), and switches the adapter between pulse output
// and the bus for the other pages.
//
// Every exchange runs as a job of the adapter session; the page keeps to the
// UI thread and shows what a job did when its result comes back. What the
// adapter should output is the session's (AdapterSession::State()); the page sets
// it as it sends, so that the session can set it again after an unplug.
class ServoTest : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing. The session's table and jobs are the page's; whoever
    // owns the session shuts it down before the page goes.
    explicit ServoTest(ui::AdapterSession& session);

    // What the page is doing.
    enum class State {
        Idle,
        Running,    // a Sweep or Step pattern
        Upgrading,  // from WRITE until the upgrade's job has restored the adapter
    };
    State CurrentState() const { return state_; }
    ~ServoTest() override;

    // Makes the page a hidden child of parent. The controls exist from
    // construction, so the operations below are safe before this.
    void Create(QWidget* parent);

    // The jobs this page's exchanges run as; tests wait for them.
    ui::AdapterSession& Session() const { return *session_; }

    // Stops a running Sweep or Step and gives the mode controls back, unless
    // the fail-safe test holds the controls off.
    void StopAuto();
    // Identifies the servo for the page being entered; then gets true when
    // it was found and set up, false after the user was told why.
    void IdentifyServo(IdentifyMode mode, std::function<void(bool found)> then);
    // A page change as one job: with a mode, identifies the servo for the
    // page being entered; without one, or when that finds no usable servo
    // (after which the user is told why), gives the servo back to pulse
    // control and returns the adapter to the test signal. then gets whether
    // the servo was found for the mode.
    void EnterPage(std::optional<IdentifyMode> mode, std::function<void(bool found)> then);
    // Returns the adapter to the test signal as the page last set it.
    void RestoreOutput(Reidentify reidentify, std::function<void()> then = {});
    // From a click: a transaction. From the scroll bar or a pattern: a live
    // job that replaces a waiting one of its kind.
    void SetPulse(std::uint16_t width,
                  ui::AdapterSession::Kind kind = ui::AdapterSession::Kind::Click,
                  const QString& key = {});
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

    bool Upgrading() const { return state_ == State::Upgrading; }
    // From WRITE until the upgrade's job has ended: CANCEL still stops it.
    bool TransferRunning() const { return transferRunning_; }
    // Blocks the bar counts as taken by the bootloader, out of the image's.
    int BlocksWritten() const;
    int BlockCount() const { return image_.blockCount; }
    // Stops a running transfer before its next block, as CANCEL does, but
    // without "upgrade cancel" at its end: the program is being ended and
    // nobody is left to press OK. UpgradeEnded comes all the same.
    void AbandonUpgrade();
    // The controls that take input while an upgrade holds the window.
    bool LiveDuringTransaction(const QWidget* control) const;

signals:
    // While an upgrade holds the link, whoever could start another exchange
    // (the main window's page switches) keeps away.
    void UpgradeRunning(bool running);
    // An upgrade has ended (after its message, if any, was shown), however
    // it ended.
    void UpgradeEnded(const quandor::UpgradeReport& report);
    // An identification ended: whether it found the servo, and, when it did
    // not, whether the servo answers only as its bootloader.
    void IdentifyEnded(bool found, bool bootloaderOnly);
    // OPEN loaded a firmware file: its name and how many blocks WRITE sends.
    void FirmwareLoaded(const QString& fileName, int blocks);

private:
    void InitControls();
    // The page's message for a failed identification, the explanation beside it.
    void ShowIdentifyFailure(const Explanation& why);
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
    void ShowUpgradeOutcome(const UpgradeResult& result, bool quiet);
    void FinishUpgrade();
    SignalState& Wanted() { return session_->State().signal; }

    bool SweepMode() const { return autoMode_ == 0; }
    void EnableModeEdit();
    void ShowWidth(std::uint16_t width);
    void LimitMessage(int low, int high);
    // Sends as a job of the session; done (if any) runs on the UI thread after.
    void Send(std::function<void(CServoUsb&)> send, std::function<void()> done = {},
              ui::AdapterSession::Kind kind = ui::AdapterSession::Kind::Click,
              const QString& key = {});

    ServoTable* table_;
    ui::AdapterSession* session_;
    std::unique_ptr<Ui::ServoTestForm> ui_;
    QTimer timer1_;

    State state_ = State::Idle;
    bool transferRunning_ = false;
    bool abandoned_ = false;  // the running transfer ends without a message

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

    // The loaded firmware; the upgrade job sends a copy.
    FirmwareImage image_;
};

}  // namespace quandor
