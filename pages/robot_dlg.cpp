#include "pages/robot_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <atomic>

#include "motion/position_io.h"
#include "motion/tick.h"
#include "ops/op_result.h"
#include "ui/captions.h"
#include "ui/dialog_units.h"
#include "ui/message.h"
#include "ui/position_chart.h"
#include "ui/resources.h"
#include "ui_robot_dlg.h"

namespace quandor {

namespace {
constexpr int kMaxPosition = 1023;
constexpr auto kPollPeriod = kTick;  // the status is polled once a tick
const QString kStart = QStringLiteral("START");
const QString kStop = QStringLiteral("STOP");
const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");
// Where the template puts the picture, in dialog units; the chart takes its
// place while a run is active.
const QRect kPictureUnits(231, 20, 147, 108);
}  // namespace

// What the ticks of one cycle run share: only the link worker touches the
// table copy and the cycle while the run is active.
struct CRobotDlg::CycleRun {
    std::uint64_t id = 0;
    ServoTable table;
    std::shared_ptr<PositionCycle> cycle;
    // Set by a tick while its job waits or runs; the timer's next tick then
    // only counts its period. Ticks never overlap or pile up.
    std::atomic<bool> tickWaiting{false};
    std::atomic<int> periods{0};
    std::atomic<bool> failed{false};
};

CRobotDlg::CRobotDlg(CServoUsb* link, ServoTable* table, ui::LinkJobs* jobs)
    : link_(link),
      table_(table),
      ownJobs_(jobs ? nullptr : std::make_unique<ui::LinkJobs>()),
      jobs_(jobs ? jobs : ownJobs_.get()),
      ui_(std::make_unique<Ui::CRobotDlg>()) {}

CRobotDlg::~CRobotDlg() {
    // The timer's thread posts this page's jobs, so it ends first; then a
    // job of the page's own worker may still hold the table.
    cycleTimer_.Stop();
    if (ownJobs_) ownJobs_->Shutdown();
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
    (void)ui::RunOnTable<LinkResult>(
        *jobs_, *table_,
        [link = link_, on](ServoTable& table, std::stop_token) {
            return SetTorque(*link, table, on);
        },
        [this, on](const LinkResult& r) {
            if (!r.Ok()) {
                ui::ShowMessage(this, QString::fromLatin1(kWriteFail));
                return;
            }
            ui_->torqueButton->setText(on ? kOn : kOff);
        });
}

void CRobotDlg::OnGoalScroll() {
    const int position = ui_->goalSlider->sliderPosition();
    // A newer goal replaces one still waiting: a drag sends the latest goal,
    // not a backlog of every step on the way.
    (void)ui::RunOnTable<LinkResult>(
        *jobs_, *table_,
        [link = link_, position](ServoTable& table, std::stop_token) {
            return WriteGoal(*link, table, static_cast<std::int16_t>(position));
        },
        [this, position](const LinkResult& r) {
            if (!r.Ok()) ui::ShowMessage(this, QStringLiteral("Write Servo Fail"));
            ShowGoal(position);
        },
        QStringLiteral("goal"));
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
    // One status read at a time: on a slow link a tick that finds the last
    // read still waiting lets it be.
    if (pollWaiting_) return;
    pollWaiting_ = true;
    const bool queued = ui::RunOnTable<LinkResult>(
        *jobs_, *table_,
        [link = link_](ServoTable& table, std::stop_token) { return ReadLiveStatus(*link, table); },
        [this](const LinkResult& r) {
            pollWaiting_ = false;
            // STOP or leaving the page came first.
            if (!Polling()) return;
            if (!r.Ok()) {
                EndRun();
                ui::ShowMessage(this, QString::fromLatin1(kReadFail));
                return;
            }
            const LiveStatus status = StatusOf(*table_);
            ShowStatus(status);
            chart_->AddSample(static_cast<int>(kPollPeriod.count()), status.position,
                              ui_->goalSlider->value());
        });
    if (!queued) pollWaiting_ = false;
}

void CRobotDlg::BeginCycle() {
    ui_->goalSlider->setEnabled(false);
    ui_->torqueButton->setEnabled(false);
    ui_->cycleCheck->setEnabled(false);
    const std::uint64_t id = ++run_;
    auto run = std::make_shared<CycleRun>();
    run->id = id;
    run->cycle = cycle_;
    (void)ui::RunOnTable<CycleStartResult>(
        *jobs_, *table_,
        [link = link_, run](ServoTable& table, std::stop_token) {
            const CycleStartResult started = StartCycle(*link, table);
            run->table = table;
            run->cycle->Begin();
            return started;
        },
        [this, run](const CycleStartResult& started) {
            if (run->id != run_) return;
            // The torque went on before the first goal failed: the button
            // says so.
            if (started.result == CycleStart::GoalNotWritten) ui_->torqueButton->setText(kOn);
            if (!started.Ok()) {
                ui_->goalSlider->setEnabled(true);
                ui_->torqueButton->setEnabled(true);
                ui_->cycleCheck->setEnabled(true);
                ui::ShowMessage(this, QString::fromLatin1(MessageFor(started.result)));
                return;
            }
            StartTicking(run);
        });
}

void CRobotDlg::StartTicking(const std::shared_ptr<CycleRun>& run) {
    const AngleLimits limits = LimitsOf(*table_);
    ui_->goalSlider->setValue(limits.minimum);
    ShowGoal(limits.minimum);
    ui_->torqueButton->setText(kOn);
    chart_->Reset(limits.minimum, limits.maximum);

    LinkWorker* worker = &jobs_->Worker();
    CServoUsb* link = link_;
    const bool running = cycleTimer_.Start([this, run, worker, link](int periods, std::stop_token) {
        if (run->failed) return false;
        run->periods += periods;
        // The last tick's job still waits or runs: this period is counted
        // and the next tick that finds the worker free reports it.
        if (run->tickWaiting.exchange(true)) return true;
        // Never blocks: the UI thread may be waiting in EndRun for this very
        // tick to end.
        const bool posted = worker->Post([this, run, link](std::stop_token stop) {
            const int elapsed = run->periods.exchange(0);
            run->tickWaiting = false;
            if (stop.stop_requested()) return;
            const CycleTick tick = run->cycle->Tick(*link, run->table, elapsed, stop);
            if (tick.outcome == CycleTick::Outcome::Stopped) return;
            if (tick.outcome == CycleTick::Outcome::Failed) {
                run->failed = true;
                jobs_->Post([this, id = run->id] { OnCycleFailed(id); });
                return;
            }
            jobs_->Post([this, tick, elapsed, id = run->id] { ApplyCycleTick(tick, elapsed, id); });
        });
        return posted;
    });
    if (!running) {
        // Showing "STOP" while nothing ticks would mislead: the page stays idle.
        ui_->goalSlider->setEnabled(true);
        ui_->torqueButton->setEnabled(true);
        ui_->cycleCheck->setEnabled(true);
        ui::ShowMessage(this, QStringLiteral("Could not start the cycle timer."));
        return;
    }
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
    // The run's own copy of the table is the link worker's; the window's
    // copy learns the goals and the status from here.
    for (int i = 0; i < tick.reversalCount; ++i)
        table_->Set16(reg::GoalPosition, tick.reversals[static_cast<std::size_t>(i)].goal);
    table_->Set16(reg::PresentPosition, tick.status.position);
    table_->Set16(reg::PresentSpeed, tick.status.speed);
    table_->Set16(reg::PresentTorque, tick.status.torque);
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
    const bool cycling = cycleTimer_.Active();
    cycleTimer_.Stop();
    // A tick still waiting or running is asked to stop before its goal
    // write; a status read still on its way finds the run over.
    if (cycling) jobs_->Cancel();
    ++run_;
    pollTimer_.stop();
    ShowChart(false);
}

void CRobotDlg::StopMotion() {
    ui_->torqueButton->setText(kOn);
    ui_->cycleCheck->setEnabled(true);
    EndRun();
}

}  // namespace quandor
