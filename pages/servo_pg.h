#pragma once

#include <QString>
#include <memory>

#include "link/servo_usb.h"
#include "ops/op_result.h"
#include "table/servo_table.h"
#include "table/setting_rules.h"
#include "ui/adapter_session.h"
#include "ui/quandor_dialog.h"

class QLineEdit;
class QSlider;

namespace Ui {
class ServoPG;
}

namespace quandor {

// The program page: shows the servo's settings, edits them in the shared
// table, reads and writes them, and saves and loads parameter files. What a
// control does to the table and what goes on the wire are the core's
// operations; they run as jobs on the link worker, and the page turns their
// results into controls and log entries when they come back.
class ServoPG : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing. The session's table and jobs are the page's; whoever
    // owns the session shuts it down before the page goes.
    explicit ServoPG(ui::AdapterSession& session);
    ~ServoPG() override;

    // Makes the page a hidden child of parent. The controls exist from
    // construction.
    void Create(QWidget* parent);

    // The jobs this page's exchanges run as; tests wait for them.
    ui::AdapterSession& Session() const { return *session_; }

    // Shows every table field in the page's controls, storing back what the
    // controls make of them (clamped edits are logged).
    void ShowTable();

    // The log box: every entry on a line of its own, after "Instructions:".
    void AppendLog(const QString& text);
    void ClearLog();
    QString LogText() const;

    // The radio groups' values to the controls (save false) or from them:
    // dead band 0..4, resolution 0..2, mode 0..3; -1 selects none.
    void DoDataExchange(bool save);

    void ApplyFailSafe(int value);
    void ApplyDirection(int value);
    void ApplyResolution(int value);
    void ApplyDeadBand(int index);

private:
    void InitControls();
    void ConnectControls();

    // The edit's text set from code: the character limit is for typing only.
    void ShowNumber(int value, QLineEdit* edit);
    int ReadLimitedEdit(QLineEdit* edit, Range range);
    void OnEditChanged(QLineEdit* edit, std::uint8_t address, Range range);
    void OnSlider(QSlider* slider, std::uint8_t address);

    // Labels and sliders of the torque, angles and pulse end points from the
    // table; the pulse ranges follow the table's firmware version.
    void ShowSliders();
    void ShowEndPoints();
    void ShowControls();
    void Log(const LogEntries& entries);
    // Runs op on the link worker with a copy of the table, then logs.
    void Exchange(std::function<OpResult(CServoUsb&, ServoTable&)> op);

    void OnRead();
    void OnWrite();
    void OnFailSafe();
    void OnDirection();
    void OnDeadBand();
    void OnResolution();
    void OnSet(int group);
    void OnSave();
    void OnOpen();
    void OnReset();

    ServoTable* table_;
    ui::AdapterSession* session_;
    std::unique_ptr<Ui::ServoPG> ui_;
    int deadBandIndex_ = -1;
    int resolutionIndex_ = -1;
    int modeIndex_ = -1;
};

}  // namespace quandor
