#pragma once

#include <QIcon>
#include <QRectF>
#include <functional>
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
    // Not owned; the main window's session holds the link.
    explicit CQuandorDlg(CServoMain* main);
    ~CQuandorDlg() override;

    // Looks for the adapter on the link worker, as every use of the link
    // runs there (on some systems a search of the USB devices takes a
    // while), unless it is connected already. Once it is, then runs on the
    // UI thread; when it is not found the user is told and nothing changes.
    void ConnectAdapter(std::function<void()> then);

    void OnTestMode();
    void OnProgramMode();
    void OnExit();

    // Where the background picture goes in a window of that size.
    static QRectF PictureRect(QSizeF window);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon icon_;
    CServoMain* main_;
    std::unique_ptr<Ui::CQuandorDlg> ui_;
};

}  // namespace quandor
