#pragma once

#include <memory>

#include "link/servo_usb.h"
#include "table/servo_table.h"
#include "ui/quandor_dialog.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QSlider;

namespace Ui {
class CRobotDlg;
}

namespace quandor {

// The position control page: moves the servo over the bus, shows its live
// state and times it running between its angle limits.
class CRobotDlg : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Sends nothing; the table is the main window's.
    CRobotDlg(CServoUsb* link, ServoTable* table);
    ~CRobotDlg() override;

    // Builds the page's controls from its template as a hidden child of parent.
    void Create(QWidget* parent);

    // Called when the main window leaves this page: ends any run. The torque
    // button reads "ON" again, as entering the page switches the torque on.
    void StopMotion();

private:
    void OnInitDialog();
    void PlacePicture();
    void ShowGoal(int value);
    void ShowStatus();

    // The page's commands, still to come, talk through this.
    [[maybe_unused]] CServoUsb* link_;
    ServoTable* table_;
    float secPer60_ = 0.0f;
    int rpm_ = 0;
    int cycle_ = 0;
    std::unique_ptr<Ui::CRobotDlg> ui_;
};

}  // namespace quandor
