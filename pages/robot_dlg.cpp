#include "pages/robot_dlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

#include "motion/cycle_run.h"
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
constexpr auto kPollPeriod = kTick;  // the status is polled once a tick
// Where the template puts the picture, in dialog units; the chart takes its
// place while a run is active.
const QRect kPictureUnits(231, 20, 147, 108);
}  // namespace

CRobotDlg::CRobotDlg(ui::AdapterSession& session)
    : table_(session.Table()), session_(&session), ui_(std::make_unique<Ui::CRobotDlg>()) {}

CRobotDlg::~CRobotDlg() = default;

void CRobotDlg::Create(QWidget* parent) {
    InitResources();
    ui_->setupUi(this);
    ui::NameStateButtons(this);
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
    ui_->goalSlider->setRange(kMinPosition, kMaxPosition);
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

void CRobotDlg::ShowStall(const std::optional<Stall>& stall) {
    // The cycle goes on regardless: the user sees the servo and decides.
    ui_->motionLabel->setText(stall ? QStringLiteral("Not moving") : QString());
    ui_->motionLabel->setToolTip(stall ? QString::fromStdString(Describe(*stall)) : QString());
}

void CRobotDlg::ShowChart(bool running) {
    chart_->setVisible(running);
    ui_->picture->setVisible(!running);
}

namespace {
const QString kGoalJob = QStringLiteral("goal");
const QString kTorqueJob = QStringLiteral("torque");
const QString kPollJob = QStringLiteral("poll");
const QString kCycleJob = QStringLiteral("cycle");
}  // namespace

bool CRobotDlg::CycleActive() const {
    // The session counts the job busy until its done has run; the run ends
    // in that done (a failed tick) or at STOP, before the job has wound up.
    return run_.state != State::Idle && run_.state != State::Polling && session_->Busy(kCycleJob);
}

void CRobotDlg::OnTorqueClicked() {
    // The caption shows the torque's state and a click switches it over; a
    // second click before the first one's result switches back, whatever the
    // caption still says.
    const bool on =
        run_.torqueAsked ? !*run_.torqueAsked : !ui::CaptionIs(ui_->torqueButton, ui::kCaptionOn);
    run_.torqueAsked = on;
    const bool idle = run_.state == State::Idle;
    (void)session_->Submit(ui::MakeJob<LinkResult>(
        {.kind = idle ? ui::AdapterSession::Kind::Click : ui::AdapterSession::Kind::Live,
         .key = idle ? QString() : kTorqueJob,
         .onTable = true,
         .work = [on](CServoUsb& link, ServoTable& table,
                      std::stop_token) { return SetTorque(link, table, on); },
         .shown =
             [this, on](const LinkResult& r) {
                 if (run_.torqueAsked == on) run_.torqueAsked.reset();
                 if (!r.Ok()) {
                     ui::ShowMessage(this, QString::fromLatin1(kWriteFail));
                     return;
                 }
                 ui::SetCaption(ui_->torqueButton, on ? ui::kCaptionOn : ui::kCaptionOff);
             },
         .ended =
             [this, on](ui::AdapterSession::Ending) {
                 if (run_.torqueAsked == on) run_.torqueAsked.reset();
             }}));
}

void CRobotDlg::OnGoalScroll() {
    const int position = ui_->goalSlider->sliderPosition();
    // A newer goal replaces one still waiting: a drag sends the latest goal,
    // not a backlog of every step on the way.
    (void)session_->Submit(ui::MakeJob<LinkResult>(
        {.kind = ui::AdapterSession::Kind::Live,
         .key = kGoalJob,
         .onTable = true,
         .work =
             [position](CServoUsb& link, ServoTable& table, std::stop_token) {
                 return WriteGoal(link, table, static_cast<std::int16_t>(position));
             },
         .shown =
             [this, position](const LinkResult& r) {
                 if (!r.Ok()) ui::ShowMessage(this, QStringLiteral("Write Servo Fail"));
                 ShowGoal(position);
             }}));
}

void CRobotDlg::OnStartClicked() {
    const bool start = run_.state == State::Idle;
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
    run_.state = State::Polling;
    pollTimer_.start();
    ui_->cycleCheck->setEnabled(false);
    ui::SetCaption(ui_->startButton, ui::kCaptionStop);
    ShowChart(true);
}

void CRobotDlg::OnPollTick() {
    // One status read at a time: on a slow link a tick that finds the last
    // read still waiting or running lets it be.
    if (session_->Busy(kPollJob)) return;
    (void)session_->Submit(ui::MakeJob<LinkResult>(
        {.kind = ui::AdapterSession::Kind::Live,
         .key = kPollJob,
         .onTable = true,
         .work = [](CServoUsb& link, ServoTable& table,
                    std::stop_token) { return ReadLiveStatus(link, table); },
         .shown =
             [this](const LinkResult& r) {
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
             }}));
}

void CRobotDlg::BeginCycle() {
    ui_->goalSlider->setEnabled(false);
    ui_->torqueButton->setEnabled(false);
    ui_->cycleCheck->setEnabled(false);
    const std::uint64_t id = ++run_.id;
    // STOP at once: the start may take a while on a silent servo, and a
    // second click meanwhile stops it.
    run_.state = State::Starting;
    ui::SetCaption(ui_->startButton, ui::kCaptionStop);
    // The whole run is one job: the start, then a tick every 20 ms on the
    // link's thread until STOP, leaving the page or a failed step. Each
    // tick reaches the page as a queued call; the job never waits for it.
    (void)session_->Submit(ui::MakeJob<CycleRunResult>(
        {.kind = ui::AdapterSession::Kind::Live,
         .key = kCycleJob,
         .onTable = true,
         .work =
             [this, session = session_, id, cycle = cycle_, clock = cycleClock_](
                 CServoUsb& link, ServoTable& table, std::stop_token stop) {
                 // On the worker the page is only named in what is posted back:
                 // the session runs that on the UI thread, and not once it is
                 // shut down.
                 CycleRunHooks hooks;
                 hooks.clock = clock;
                 hooks.onStarted = [this, session, id](const AngleLimits& limits) {
                     session->Post([this, id, limits] { ShowCycleStarted(limits, id); });
                 };
                 hooks.onTick = [this, session, id](const CycleTick& tick, int periods) {
                     session->Post(
                         [this, tick, periods, id] { ApplyCycleTick(tick, periods, id); });
                     return true;
                 };
                 // The run's copy of the table replaces the page's when it ends:
                 // the page's copy learnt the same from the ticks already.
                 return RunCycle(link, table, *cycle, std::move(stop), hooks);
             },
         .shown = [this, id](const CycleRunResult& result) { OnCycleEnded(result, id); }}));
}

void CRobotDlg::ShowCycleStarted(const AngleLimits& limits, std::uint64_t run) {
    if (run != run_.id || run_.state != State::Starting) return;
    run_.state = State::Cycling;
    ui_->goalSlider->setValue(limits.minimum);
    ShowGoal(limits.minimum);
    ui::SetCaption(ui_->torqueButton, ui::kCaptionOn);
    chart_->Reset(limits.minimum, limits.maximum);
    ShowChart(true);
}

void CRobotDlg::OnCycleEnded(const CycleRunResult& result, std::uint64_t run) {
    // STOP or leaving the page ended the run: nothing more to show.
    if (run != run_.id || run_.state == State::Idle) return;
    if (result.end == CycleEnd::StartFailed) {
        // The torque went on before the first goal failed: the button says so.
        if (result.start.result == CycleStart::GoalNotWritten)
            ui::SetCaption(ui_->torqueButton, ui::kCaptionOn);
        run_.state = State::Idle;
        ui::SetCaption(ui_->startButton, ui::kCaptionStart);
        ui_->goalSlider->setEnabled(true);
        ui_->torqueButton->setEnabled(true);
        ui_->cycleCheck->setEnabled(true);
        ui::ShowMessage(this, QString::fromLatin1(MessageFor(result.start.result)));
        return;
    }
    if (result.end == CycleEnd::TickFailed) {
        EndRun();
        ui::ShowMessage(this, QString::fromLatin1(MessageFor(CycleTick::Outcome::Failed)));
    }
}

void CRobotDlg::ApplyCycleTick(const CycleTick& tick, int periods, std::uint64_t run) {
    if (run != run_.id || run_.state != State::Cycling) return;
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
    ShowStall(tick.stall);
    chart_->AddSample(periods * kTickMs, tick.status.position, ui_->goalSlider->value());
}

void CRobotDlg::EndRun() {
    run_.state = State::Idle;
    ++run_.id;
    pollTimer_.stop();
    // A poll still waiting would go out after the stop, and the cycle's job
    // ends before its next goal write; what either still brings back
    // belongs to a run that is over.
    session_->Stop(kPollJob);
    session_->Stop(kCycleJob);
    ui::SetCaption(ui_->startButton, ui::kCaptionStart);
    ShowChart(false);
    ShowStall(std::nullopt);
}

void CRobotDlg::StopMotion() {
    // The page is left (or the program ends): what its jobs still bring
    // back is for a visit that is over.
    session_->Stop(kGoalJob);
    session_->Stop(kTorqueJob);
    run_.torqueAsked.reset();
    ui::SetCaption(ui_->torqueButton, ui::kCaptionOn);
    ui_->cycleCheck->setEnabled(true);
    EndRun();
}

}  // namespace quandor
