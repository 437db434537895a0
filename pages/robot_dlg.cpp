#include "pages/robot_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include "motion/position_io.h"
#include "ui/captions.h"
#include "ui/dialog_units.h"
#include "ui/message.h"
#include "ui/position_chart.h"
#include "ui/resources.h"
#include "ui_robot_dlg.h"

namespace quandor {

namespace {
constexpr int kMaxPosition = 1023;
constexpr auto kPollPeriod = std::chrono::milliseconds(20);
const QString kStart = QStringLiteral("START");
const QString kStop = QStringLiteral("STOP");
const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");
// Where the template puts the picture, in dialog units; the chart takes its
// place while a run is active.
const QRect kPictureUnits(231, 20, 147, 108);
}  // namespace

CRobotDlg::CRobotDlg(CServoUsb* link, ServoTable* table)
    : link_(link), table_(table), ui_(std::make_unique<Ui::CRobotDlg>()) {}

CRobotDlg::~CRobotDlg() {
    // The thread posts to this page and uses the link and the image, so it
    // ends before any of them can go.
    cycleTimer_.Stop();
}

void CRobotDlg::Create(QWidget* parent) {
    InitResources();
    ui_->setupUi(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);
    PlacePicture();
    chart_ = new ui::PositionChart(this);
    chart_->setGeometry(ui::DialogUnitsToPixels(kPictureUnits, font()));
    chart_->hide();
    // A page is a plain child of the tab strip, not a window of its own.
    setParent(parent, Qt::Widget);
    hide();

    pollTimer_.setInterval(kPollPeriod);
    connect(&pollTimer_, &QTimer::timeout, this, &CRobotDlg::OnPollTick);
    connect(ui_->torqueButton, &QPushButton::clicked, this, &CRobotDlg::OnTorqueClicked);
    connect(ui_->startButton, &QPushButton::clicked, this, &CRobotDlg::OnStartClicked);
    // Only what the user does to the slider writes a goal: a key, a click on
    // the groove, every move of a drag and the drag's end. Setting its value
    // from the program does not.
    connect(ui_->goalSlider, &QSlider::actionTriggered, this, &CRobotDlg::OnGoalScroll);
    connect(ui_->goalSlider, &QSlider::sliderReleased, this, &CRobotDlg::OnGoalScroll);
    OnInitDialog();
}

void CRobotDlg::PlacePicture() {
    // The picture shows at its own pixel size from the template's corner, as
    // a bitmap control does; only a page too small for it scales it down.
    QLabel* picture = ui_->picture;
    const QPixmap art(kBitmap137);
    if (art.isNull()) return;
    const QRect room(picture->pos(), QSize(width() - picture->x(), height() - picture->y()));
    QSize size = art.size();
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room.size(), Qt::KeepAspectRatio);
    picture->setGeometry(QRect(room.topLeft(), size));
    picture->setPixmap(art);
}

void CRobotDlg::OnInitDialog() {
    DoDataExchange(false);
    ui_->goalSlider->setRange(0, kMaxPosition);
    const int goal = table_->Get16(reg::GoalPosition);
    ui_->goalSlider->setValue(goal);
    ShowGoal(goal);
    ShowStatus(StatusOf(*table_));
}

void CRobotDlg::DoDataExchange(bool save) {
    if (save)
        cycleChecked_ = ui_->cycleCheck->isChecked() ? 1 : 0;
    else
        ui_->cycleCheck->setChecked(cycleChecked_ == 1);
}

void CRobotDlg::SetCycleLauncher(CycleTimer::Launcher launcher) {
    cycleTimer_.SetLauncher(std::move(launcher));
}

void CRobotDlg::ShowGoal(int value) {
    ui_->goalLabel->setText(QStringLiteral("Goal:%1").arg(value));
}

void CRobotDlg::ShowStatus(const LiveStatus& status) {
    ui_->posLabel->setText(QStringLiteral("Pos:%1").arg(status.position));
    ui_->torqueLabel->setText(QStringLiteral("Troque:%1").arg(status.torque));
    ui_->rpmLabel->setText(QStringLiteral("rpm:%1").arg(rpm_));
    ui_->secPer60Label->setText(QString::asprintf("S/60:%.2f", static_cast<double>(secPer60_)));
    ui_->speedLabel->setText(QStringLiteral("Speed:%1").arg(status.speed));
}

void CRobotDlg::ShowChart(bool running) {
    chart_->setVisible(running);
    ui_->picture->setVisible(!running);
}

void CRobotDlg::OnTorqueClicked() {
    const bool on = !ui::CaptionIs(ui_->torqueButton, kOn);
    if (!SetTorque(*link_, *table_, on).Ok()) {
        ui::ShowMessage(this, QStringLiteral("Write Servo Fail!"));
        return;
    }
    ui_->torqueButton->setText(on ? kOn : kOff);
}

void CRobotDlg::OnGoalScroll() {
    const int position = ui_->goalSlider->sliderPosition();
    if (!WriteGoal(*link_, *table_, static_cast<std::int16_t>(position)).Ok())
        ui::ShowMessage(this, QStringLiteral("Write Servo Fail"));
    ShowGoal(position);
}

void CRobotDlg::OnStartClicked() {
    const bool start = ui::CaptionIs(ui_->startButton, kStart);
    DoDataExchange(true);
    if (start && cycleChecked_ == 1) {
        BeginCycle();
    } else if (start) {
        BeginPolling();
    } else {
        EndRun();
        ui_->cycleCheck->setEnabled(true);
        ui_->goalSlider->setEnabled(true);
        ui_->torqueButton->setEnabled(true);
    }
}

void CRobotDlg::BeginPolling() {
    chart_->Reset(table_->Get16(reg::MinAngle), table_->Get16(reg::MaxAngle));
    pollTimer_.start();
    ui_->cycleCheck->setEnabled(false);
    ui_->startButton->setText(kStop);
    ShowChart(true);
}

void CRobotDlg::OnPollTick() {
    if (!ReadLiveStatus(*link_, *table_).Ok()) {
        EndRun();
        ui::ShowMessage(this, QStringLiteral("Read Servo Fail!"));
        return;
    }
    const LiveStatus status = StatusOf(*table_);
    ShowStatus(status);
    chart_->AddSample(static_cast<int>(kPollPeriod.count()), status.position,
                      ui_->goalSlider->value());
}

void CRobotDlg::BeginCycle() {
    const CycleStartResult started = StartCycle(*link_, *table_);
    // The torque went on before the first goal failed: the button says so.
    if (started.result == CycleStart::GoalNotWritten) ui_->torqueButton->setText(kOn);
    if (!started.Ok()) {
        ui::ShowMessage(this, QString::fromLatin1(MessageFor(started.result)));
        return;
    }
    const AngleLimits limits = LimitsOf(*table_);
    ui_->goalSlider->setValue(limits.minimum);
    ShowGoal(limits.minimum);
    cycle_.Begin();
    ui_->goalSlider->setEnabled(false);
    ui_->torqueButton->setEnabled(false);
    ui_->torqueButton->setText(kOn);
    chart_->Reset(limits.minimum, limits.maximum);

    const std::uint64_t run = ++run_;
    const bool running = cycleTimer_.Start(
        [this, run](int periods, std::stop_token stop) {
            const CycleTick tick = cycle_.Tick(*link_, *table_, periods, stop);
            if (tick.outcome == CycleTick::Outcome::Failed) return false;
            // Never blocks: the UI thread may be waiting in EndRun for this
            // very tick to end.
            QMetaObject::invokeMethod(
                this, [this, tick, periods, run] { ApplyCycleTick(tick, periods, run); },
                Qt::QueuedConnection);
            return true;
        },
        [this, run] {
            QMetaObject::invokeMethod(
                this, [this, run] { OnCycleFailed(run); }, Qt::QueuedConnection);
        });
    if (!running) {
        // Showing "STOP" while nothing ticks would mislead: the page stays idle.
        ui_->goalSlider->setEnabled(true);
        ui_->torqueButton->setEnabled(true);
        ui::ShowMessage(this, QStringLiteral("Could not start the cycle timer."));
        return;
    }
    ui_->cycleCheck->setEnabled(false);
    ui_->startButton->setText(kStop);
    ShowChart(true);
}

void CRobotDlg::ApplyCycleTick(const CycleTick& tick, int periods, std::uint64_t run) {
    if (run != run_) return;
    for (int i = 0; i < tick.reversalCount; ++i) {
        const int goal = tick.reversals[static_cast<std::size_t>(i)].goal;
        ui_->goalSlider->setValue(goal);
        ShowGoal(goal);
    }
    secPer60_ = tick.figures.secPer60;
    rpm_ = tick.figures.rpm;
    ShowStatus(tick.status);
    chart_->AddSample(periods * kTickMs, tick.status.position, ui_->goalSlider->value());
}

void CRobotDlg::OnCycleFailed(std::uint64_t run) {
    // STOP may have ended the run before this arrived.
    if (run != run_ || !cycleTimer_.Active()) return;
    EndRun();
    ui::ShowMessage(this, QString::fromLatin1(MessageFor(CycleTick::Outcome::Failed)));
}

void CRobotDlg::EndRun() {
    ui_->startButton->setText(kStart);
    cycleTimer_.Stop();
    pollTimer_.stop();
    ShowChart(false);
}

void CRobotDlg::StopMotion() {
    ui_->torqueButton->setText(kOn);
    ui_->cycleCheck->setEnabled(true);
    EndRun();
}

}  // namespace quandor
