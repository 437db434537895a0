#include "app/quandor_dlg.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QtGlobal>
#include <algorithm>

#include "app/servo_main.h"
#include "link/servo_usb.h"
#include "ops/outcome_words.h"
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
    // Ctrl+Q ends the program here as it does on the main window: as Exit.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &CQuandorDlg::OnExit);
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
                 // The box says what it always said; the reason, such as a
                 // missing permission, goes beside it and where a user
                 // starting from a terminal sees it.
                 if (!opened.problem.empty()) qWarning("%s", opened.problem.c_str());
                 const Explanation why = ExplainOpenFailure(opened.problem);
                 ui::ShowMessage(this, QString::fromStdString(why.message),
                                 QString::fromStdString(why.Beside()));
             }}));
    if (!queued) {
        qWarning("the thread that talks to the adapter is not running");
        ui::ShowMessage(this, QString::fromUtf8(kUnableToConnect));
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

QRectF CQuandorDlg::PictureRect(QSizeF window) {
    // The picture covers the window and keeps its aspect: what is left over
    // is cut from the sky at the top, as the calm band at the bottom is
    // where the buttons sit.
    const QSizeF art(kBitmap136Size);
    const qreal scale = std::max(window.width() / art.width(), window.height() / art.height());
    const QSizeF shown = art * scale;
    return QRectF(QPointF((window.width() - shown.width()) / 2, window.height() - shown.height()),
                  shown);
}

void CQuandorDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap picture = LoadPicture(kBitmap136, devicePixelRatioF());
    painter.drawPixmap(PictureRect(size()), picture, QRectF(picture.rect()));

    // The name is drawn as text, sharp at any scale and in the window's own
    // units: right-aligned in the upper right, clear of the servo.
    const qreal h = height();
    const QRectF name(width() * 0.45, h * 0.06, width() * 0.51, h * 0.19);
    QFont big = font();
    big.setPixelSize(static_cast<int>(h * 0.14));
    big.setBold(true);
    painter.setFont(big);
    painter.setPen(QColor(245, 248, 255));
    painter.drawText(name, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Quandor"));
    const qreal rule = h * 0.01;
    painter.fillRect(
        QRectF(name.right() - width() * 0.24, name.bottom() + rule, width() * 0.24, rule),
        QColor(255, 152, 32));
    QFont small = font();
    small.setPixelSize(static_cast<int>(h * 0.045));
    painter.setFont(small);
    painter.setPen(QColor(190, 210, 240));
    painter.drawText(QRectF(name.left(), name.bottom() + 4 * rule, name.width(), h * 0.07),
                     Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("servo programmer and tester"));
}

}  // namespace quandor
