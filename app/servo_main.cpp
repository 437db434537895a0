#include "app/servo_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/upgrade_words.h"
#include "link/reopening_transport.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"
#include "pages/robot_dlg.h"
#include "pages/servo_pg.h"
#include "pages/servo_test.h"
#include "ui/dialog_units.h"
#include "ui/message.h"
#include "ui/resources.h"
#include "ui/window_steps.h"
#include "ui_servo_main.h"

namespace quandor {

namespace {

// Tabs drawn as push buttons of one fixed width; the current one looks
// pressed in.
const char* const kTabStyle = R"(
QTabBar::tab {
    width: 96px;
    height: 20px;
    margin: 0px 4px 3px 0px;
    padding: 0px;
    border: 1px solid palette(dark);
    border-radius: 3px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
                                stop:0 palette(light), stop:1 palette(button));
    color: palette(button-text);
}
QTabBar::tab:hover:!selected {
    background: palette(light);
}
QTabBar::tab:selected {
    border-color: palette(shadow);
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
                                stop:0 palette(mid), stop:1 palette(button));
    font-weight: bold;
}
QTabBar::tab:disabled {
    color: palette(mid);
}
)";

}  // namespace

CServoMain::CServoMain(QWidget* parent)
    : ui::QuandorDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::CServoMain>()),
      session_(std::make_unique<ui::AdapterSession>()) {
    InitResources();
    icon_ = QIcon(kIcon138);
    ui_->setupUi(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);

    QTabBar* bar = ui_->tabBar;
    bar->setExpanding(false);
    bar->setDrawBase(false);
    bar->setUsesScrollButtons(false);
    bar->setStyleSheet(QString::fromLatin1(kTabStyle));
    bar->setGeometry(0, 0, ui_->tabStrip->width(), kTabHeight);
    connect(bar, &QTabBar::currentChanged, this, &CServoMain::OnSelChange);
    // A page change identifies the servo: it comes from a click or the
    // keyboard, never from a wheel turned while the pointer crosses the tabs.
    bar->installEventFilter(this);
    bar->setAccessibleName(QStringLiteral("Pages"));
    bar->setAccessibleDescription(
        QStringLiteral("Chooses the page; the program page first finds the servo"));
    // Ctrl+Q ends the program as the close box does, an upgrade's question
    // included.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    adapterStatus_ = new QLabel(this);
    adapterStatus_->setObjectName(QStringLiteral("adapterStatus"));
    adapterStatus_->setWordWrap(true);
    adapterStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Reading the adapter's flag is no exchange: the timer only touches the window.
    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, &CServoMain::UpdateAdapterStatus);
    statusTimer_->start(kAdapterStatusMs);
    connect(session_.get(), &ui::AdapterSession::AdapterNews, this, [this](const QString& text) {
        news_ = text;
        UpdateAdapterStatus();
    });
    // News of a restore is for the moment it happened: the next page change
    // or action shows the adapter's plain state again.
    connect(session_.get(), &ui::AdapterSession::TransactionChanged, this, [this](bool open) {
        if (!open || news_.isEmpty()) return;
        news_.clear();
        UpdateAdapterStatus();
    });
    // A click is a transaction: the window takes no other input until its
    // job's result is shown.
    gate_ = new ui::InputGate(this, *session_);

    // The window never moves: it sits at the top-left corner of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft());
}

CServoMain::~CServoMain() {
    // The pages stop first (the cycle's timer), then whatever job still runs
    // for them is stopped and joined, and only then do they, the table and
    // the link go.
    if (positionPage_) positionPage_->StopMotion();
    session_->Shutdown();
    delete programPage_;
    delete testPage_;
    delete positionPage_;
    link_.reset();
}

void CServoMain::SetLink(std::unique_ptr<CServoUsb> link, ReopeningTransport* adapter) {
    link_ = std::move(link);
    adapter_ = adapter;
    session_->SetLink(link_.get(), &table_, adapter);
    UpdateAdapterStatus();
}

void CServoMain::UpdateAdapterStatus() {
    QString text = QStringLiteral("adapter not connected");
    if (link_ && link_->IsConnected()) {
        const bool present = !adapter_ || adapter_->Here();
        // What the session said on finding it again holds until it goes.
        if (!present) news_.clear();
        // A servo left without its firmware matters more than how the
        // adapter came back, but the adapter has to be there first.
        text = !present ? QStringLiteral("adapter unplugged: the next action looks for it")
               : !upgradeNews_.isEmpty() ? upgradeNews_
               : news_.isEmpty()         ? QStringLiteral("adapter connected")
                                         : news_;
        // Which file WRITE would send goes beside the adapter's state.
        if (present && upgradeNews_.isEmpty() && !firmwareNews_.isEmpty())
            text += QStringLiteral("; ") + firmwareNews_;
    }
    if (adapterStatus_->text() != text) {
        adapterStatus_->setText(text);
        adapterStatus_->setToolTip(text);
    }
}

void CServoMain::Create(bool positionTab) {
    OnInitDialog(positionTab);
}

void CServoMain::OnInitDialog(bool positionTab) {
    setWindowIcon(icon_);
    setWindowTitle(ui::kProgramTitle);

    table_ = StartingTable();
    programPage_ = new ServoPG(*session_);
    testPage_ = new ServoTest(*session_);
    positionPage_ = new CRobotDlg(*session_);
    // A page change talks to the servo; none may run while an upgrade does.
    connect(testPage_, &ServoTest::UpgradeRunning, this, [this](bool running) {
        SetPageSwitchingEnabled(!running);
        if (running) {
            upgradeNews_.clear();
            firmwareNews_.clear();
            UpdateAdapterStatus();
        }
    });
    connect(testPage_, &ServoTest::FirmwareLoaded, this, [this](const QString& name, int blocks) {
        firmwareNews_ = QStringLiteral("%1 loaded: %2 blocks").arg(name).arg(blocks);
        UpdateAdapterStatus();
    });
    connect(testPage_, &ServoTest::UpgradeEnded, this, &CServoMain::OnUpgradeEnded);
    // A servo found only as its bootloader is told on the status line, with
    // the way back; one found again has its firmware.
    connect(testPage_, &ServoTest::IdentifyEnded, this, [this](bool found, bool bootloaderOnly) {
        if (found || bootloaderOnly) servoInBootloader_ = bootloaderOnly;
        if (bootloaderOnly)
            upgradeNews_ = QString::fromUtf8(kNoFindServo) + QStringLiteral(": ") +
                           QString::fromUtf8(kBootloaderOnly) +
                           QStringLiteral(". Upgrade it again: ") +
                           QString::fromStdString(ui::WindowSteps().flash("", ""));
        else if (found)
            upgradeNews_.clear();
        UpdateAdapterStatus();
    });
    gate_->SetAllowed(
        [this](const QWidget* control) { return testPage_->LiveDuringTransaction(control); });

    {
        // Inserting the first tab makes it current; that is no page change.
        const QSignalBlocker quiet(ui_->tabBar);
        ui_->tabBar->addTab(QStringLiteral("TEST"));
        ui_->tabBar->addTab(QStringLiteral("PROGRAM"));
        if (positionTab) ui_->tabBar->addTab(QStringLiteral("POSITION"));
    }

    QWidget* strip = ui_->tabStrip;
    programPage_->Create(strip);
    testPage_->Create(strip);
    positionPage_->Create(strip);

    for (QWidget* page : {static_cast<QWidget*>(testPage_), static_cast<QWidget*>(programPage_),
                          static_cast<QWidget*>(positionPage_)}) {
        page->setGeometry(0, kTabHeight, page->width(), page->height());
        page->update();
    }

    pages_ = {testPage_, programPage_, positionPage_};
}

QWidget* CServoMain::Page(int index) const {
    return index >= 0 && index < kPageCount ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

QWidget* CServoMain::TabStrip() const {
    return ui_->tabStrip;
}
QTabBar* CServoMain::TabBar() const {
    return ui_->tabBar;
}

void CServoMain::SelectPage(int index) {
    QWidget* page = Page(index);
    if (!page) return;
    current_ = index;
    SetTabQuietly(index);
    page->show();
}

void CServoMain::FitToPage(QWidget* page) {
    if (!page) return;
    // The sizes are of the window's client area: the frame and caption are the
    // window system's and come on top, wherever it runs.
    const int w = page->width();
    const int h = page->height();
    ui_->tabStrip->resize(w, h + kTabHeight);
    ui_->tabBar->resize(w, kTabHeight);
    const int extra = page == testPage_ ? kTestPageHeightMargin : kPageHeightMargin;
    setFixedSize(w + kPageWidthMargin, h + extra);
    // Under the strip, in the margin the window leaves below it.
    const QRect strip = ui_->tabStrip->geometry();
    // News after an upgrade takes two lines where the window leaves room.
    const int top = strip.bottom() + 6;
    adapterStatus_->setGeometry(strip.x(), top, w,
                                std::max(fontMetrics().height() + 4, h + extra - top - 2));
}

void CServoMain::SetPageSwitchingEnabled(bool enabled) {
    ui_->tabBar->setEnabled(enabled);
}

void CServoMain::SetTabQuietly(int index) {
    const QSignalBlocker quiet(ui_->tabBar);
    if (index < ui_->tabBar->count()) ui_->tabBar->setCurrentIndex(index);
}

void CServoMain::OnSelChange(int index) {
    if (!Page(index)) return;
    if (session_->InTransaction()) {
        // A click's job runs or waits (a page change's identification, or
        // its message box is open): the page does not change under it. The
        // window's input is held meanwhile; this is for callers from code.
        SetTabQuietly(current_);
        return;
    }

    const int old = current_;
    current_ = index;

    if (old == kTestPage) testPage_->StopAuto();
    if (old == kPositionPage) positionPage_->StopMotion();

    // Entering a page is one job: the identification, or the return to the
    // test signal, and on a failed identification both.
    std::optional<IdentifyMode> mode;
    if (current_ == kProgramPage) mode = IdentifyMode::Program;
    if (current_ == kPositionPage) mode = IdentifyMode::Position;
    testPage_->EnterPage(mode, [this, old](bool found) {
        if (found) {
            if (current_ == kProgramPage) programPage_->ShowTable();
        } else {
            current_ = kTestPage;
            SetTabQuietly(kTestPage);
        }
        FitToPage(Page(current_));
        if (current_ != old) {
            pages_[static_cast<std::size_t>(old)]->hide();
            pages_[static_cast<std::size_t>(current_)]->show();
        }
    });
}

bool CServoMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->tabBar && event->type() == QEvent::Wheel) return true;
    return ui::QuandorDialog::eventFilter(watched, event);
}

void CServoMain::closeEvent(QCloseEvent* event) {
    // The window itself stays in place until the event loop has ended.
    event->ignore();
    if (testPage_ && testPage_->TransferRunning() && !endAfterUpgrade_) {
        // The upgrade goes on behind the question: its count follows the
        // blocks written, and when the upgrade ends the question goes, as
        // there is nothing left to ask (the window stays, with its outcome).
        ui::LiveQuestion live;
        auto ask = [this] {
            return QuitDuringUpgradeQuestion(testPage_->BlocksWritten(), testPage_->BlockCount());
        };
        QTimer follow;
        connect(&follow, &QTimer::timeout, &live, [&live, ask] { live.SetText(ask()); });
        follow.start(100);
        const QMetaObject::Connection ended =
            connect(testPage_, &ServoTest::UpgradeEnded, &live, [&live] { live.Withdraw(); });
        const ui::Reply reply = ui::AskQuestion(this, ask(), &live);
        disconnect(ended);
        if (reply != ui::Reply::Yes || !testPage_->TransferRunning()) return;
    }
    EndProgram();
}

void CServoMain::EndProgram(UpgradeCancelled upgradeCancelled) {
    if (testPage_ && testPage_->TransferRunning()) {
        // Quitting at once would drop the transfer without a word; its job
        // stops before the next block and returns the adapter to the test
        // signal, and the program ends when it has.
        if (upgradeCancelled) upgradeCancelled_ = std::move(upgradeCancelled);
        endAfterUpgrade_ = true;
        testPage_->AbandonUpgrade();
        return;
    }
    Quit();
}

void CServoMain::OnUpgradeEnded(const UpgradeReport& report) {
    upgradeNews_ = UpgradeStatusNews(report, servoInBootloader_);
    // Until a servo is found running, the next upgrade also starts from the
    // bootloader.
    servoInBootloader_ = report.outcome == UpgradeOutcome::Done
                             ? report.stillInBootloader
                             : servoInBootloader_ || (report.began && report.written > 0);
    UpdateAdapterStatus();
    if (!endAfterUpgrade_) return;
    endAfterUpgrade_ = false;
    if (const UpgradeCancelled tell = std::exchange(upgradeCancelled_, {})) tell(report);
    Quit();
}

void CServoMain::Quit() {
    // A cycle ends now, so that no goal goes out after the user closed the
    // program; so does every job.
    positionPage_->StopMotion();
    session_->Cancel();
    QCoreApplication::exit(0);
}

}  // namespace quandor
