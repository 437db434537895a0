#include "app/quandor_dlg.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtGlobal>

#include "app/servo_main.h"
#include "link/servo_usb.h"
#include "pages/servo_pg.h"
#include "pages/servo_test.h"
#include "ui/dialog_units.h"
#include "ui/message.h"
#include "ui/resources.h"
#include "ui_quandor_dlg.h"

namespace quandor {

CQuandorDlg::CQuandorDlg(CServoMain* main)
    // A top-level window of its own, so that it gets its own taskbar button
    // even though the hidden main window exists.
    : ui::QuandorDialog(nullptr, Qt::Window | Qt::FramelessWindowHint),
      main_(main),
      ui_(std::make_unique<Ui::CQuandorDlg>()) {
    InitResources();
    icon_ = QIcon(kIcon138);
    ui_->setupUi(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);
    setWindowIcon(icon_);

    // The template's origin is the top-left corner of the hidden main
    // window's client area, which itself sits at the top-left of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());

    connect(ui_->testModeButton, &QAbstractButton::clicked, this, &CQuandorDlg::OnTestMode);
    connect(ui_->programModeButton, &QAbstractButton::clicked, this, &CQuandorDlg::OnProgramMode);
    connect(ui_->exitButton, &QAbstractButton::clicked, this, &CQuandorDlg::OnExit);
}

CQuandorDlg::~CQuandorDlg() = default;

void CQuandorDlg::ConnectAdapter(std::function<void()> then) {
    const bool queued = main_->Session().Submit(ui::MakeJob<OpenResult>(
        {.work = [](CServoUsb& link, ServoTable&, std::stop_token) -> OpenResult {
             if (link.IsConnected()) return {true, {}};
             return link.Open();
         },
         .shown =
             [this, then = std::move(then)](const OpenResult& opened) {
                 // The main window may show next: its status text says so from
                 // the start, not only at the timer's next look.
                 main_->UpdateAdapterStatus();
                 if (opened.opened) {
                     then();
                     return;
                 }
                 // The box says only what it always said; the reason, such as a
                 // missing permission, goes where a user starting from a terminal
                 // sees it.
                 if (!opened.problem.empty()) qWarning("%s", opened.problem.c_str());
                 ui::ShowMessage(this, QStringLiteral("Unable to connect program!"));
             }}));
    if (!queued) {
        qWarning("the thread that talks to the adapter is not running");
        ui::ShowMessage(this, QStringLiteral("Unable to connect program!"));
    }
}

void CQuandorDlg::OnTestMode() {
    // A click of the launcher is a transaction of the session too: until its
    // jobs have shown their result (a message box included) it takes no other.
    if (main_->Session().InTransaction()) return;
    ConnectAdapter([this] {
        ServoTest* test = main_->TestPage();
        // No servo is needed: the adapter goes back to the test signal.
        test->RestoreOutput(Reidentify::No);
        main_->FitToPage(test);
        hide();
        main_->SelectPage(CServoMain::kTestPage);
        main_->showNormal();
    });
}

void CQuandorDlg::OnProgramMode() {
    // A click of the launcher is a transaction of the session too: until its
    // jobs have shown their result (a message box included) it takes no other.
    if (main_->Session().InTransaction()) return;
    ConnectAdapter([this] {
        main_->TestPage()->IdentifyServo(IdentifyMode::Program, [this](bool found) {
            // The test page has told the user why when it finds no usable
            // servo; the launcher then stays as it was.
            if (!found) return;
            ServoPG* program = main_->ProgramPage();
            main_->FitToPage(program);
            program->ShowTable();
            hide();
            main_->SelectPage(CServoMain::kProgramPage);
            main_->showNormal();
        });
    });
}

void CQuandorDlg::OnExit() {
    QCoreApplication::exit(0);
}

void CQuandorDlg::paintEvent(QPaintEvent*) {
    // The picture fills the whole window; its aspect ratio is not kept.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), QPixmap(kBitmap136));
}

}  // namespace quandor
