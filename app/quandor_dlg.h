#pragma once

#include <QIcon>
#include <memory>

#include "ui/quandor_dialog.h"

namespace Ui {
class CQuandorDlg;
}

namespace quandor {

class CServoMain;
class CServoUsb;

// The launcher: a frameless picture window with the two mode buttons and
// "Exit". A mode that starts hides it for the rest of the run and shows the
// main window on that mode's page.
class CQuandorDlg : public ui::QuandorDialog {
    Q_OBJECT
public:
    // Neither is owned; the main window owns the link.
    CQuandorDlg(CServoUsb* link, CServoMain* main);
    ~CQuandorDlg() override;

    // 1 when the adapter is connected (found now or earlier), else 0 after
    // telling the user.
    int ConnectAdapter();

    void OnTestMode();
    void OnProgramMode();
    void OnExit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon icon_;
    CServoUsb* link_;
    CServoMain* main_;
    std::unique_ptr<Ui::CQuandorDlg> ui_;
    bool identifying_ = false;  // PROGRAM's identification is on its way
};

}  // namespace quandor
