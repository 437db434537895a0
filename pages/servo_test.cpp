#include "pages/servo_test.h"

#include <QMetaObject>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "ui/captions.h"
#include "ui/data_exchange.h"
#include "ui/dialog_units.h"
#include "ui/message.h"
#include "ui/resources.h"
#include "ui/slider_keys.h"
#include "ui/window_steps.h"
#include "ui_servo_test.h"

namespace quandor {

namespace {

constexpr int kSweepTimeMin = 200;
constexpr int kSweepTimeMax = 2000;
constexpr int kStepSizeMin = 1;
constexpr int kStepSizeMax = 30;
constexpr int kCycleMin = 3000;
constexpr int kCycleMax = 20000;
constexpr int kAdjustLimit = 255;
// The Step pattern asks for a 1 ms tick, but a desktop window timer never
// fires faster than every 10 ms; the ramp's pace is that of the window timer
// the pattern was made for, and the link is not flooded with 1000 widths a
// second.
constexpr int kStepTickMs = 10;
constexpr int kPageStep = 100;

}  // namespace

ServoTest::ServoTest(ui::AdapterSession& session)
    : table_(session.Table()), session_(&session), ui_(std::make_unique<Ui::ServoTestForm>()) {
    ui_->setupUi(this);
    ui::NameStateButtons(this);
    setFont(ui::DialogFont());
    ui::ApplyDialogUnits(this);
    PlacePagePicture(ui_->picture);
    // Found by name by tests, which tick the pattern by hand.
    timer1_.setParent(this);
    timer1_.setObjectName(QStringLiteral("patternTimer"));
    InitControls();
    ConnectControls();
}

ServoTest::~ServoTest() = default;

void ServoTest::Create(QWidget* parent) {
    hide();
    // A dialog keeps its window flags when reparented; a page must be a plain
    // child so that it sits inside the tab strip.
    if (parent) setParent(parent, Qt::Widget);
}

void ServoTest::InitControls() {
    DoDataExchange(false);
    ui_->scrollWidth->setRange(signalMin_, signalMax_);
    ui_->scrollWidth->setSingleStep(1);
    ui_->scrollWidth->setPageStep(kPageStep);
    ui::KeysMoveAlong(ui_->scrollWidth);

    // Digits only from the keyboard and from pastes; an empty edit still gets
    // through, so that the integer exchange can prompt for it.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit* edit :
         {ui_->editSweepTime, ui_->editStepSize, ui_->editCycle, ui_->editMin, ui_->editMax})
        edit->setValidator(digits);

    ui_->editSweepTime->setEnabled(true);
    ui_->editStepSize->setEnabled(false);
    // Enabled once a firmware file is loaded.
    ui_->buttonWrite->setEnabled(false);
}

void ServoTest::ConnectControls() {
    const std::pair<QPushButton*, std::uint16_t> fixed[] = {
        {ui_->buttonWidth900, 900},   {ui_->buttonWidth1200, 1200}, {ui_->buttonWidth1500, 1500},
        {ui_->buttonWidth1800, 1800}, {ui_->buttonWidth2100, 2100},
    };
    for (const auto& [button, width] : fixed)
        connect(button, &QPushButton::clicked, this, [this, width = width] { SetPulse(width); });

    // Only the user's actions send; the bar's own value changes (from
    // SetPulse or a new range) are not listened to, so nothing goes out twice.
    connect(ui_->scrollWidth, &QScrollBar::actionTriggered, this, &ServoTest::OnScroll);
    connect(ui_->radioSweep, &QRadioButton::clicked, this, &ServoTest::OnModeChange);
    connect(ui_->radioStep, &QRadioButton::clicked, this, &ServoTest::OnModeChange);
    connect(ui_->buttonStart, &QPushButton::clicked, this, &ServoTest::OnStartStop);
    connect(ui_->buttonCycleSet, &QPushButton::clicked, this, &ServoTest::OnCycleSet);
    connect(ui_->buttonSignalSet, &QPushButton::clicked, this, &ServoTest::OnSignalSet);
    connect(ui_->buttonFailSafe, &QPushButton::clicked, this, &ServoTest::OnFailSafe);
    connect(ui_->buttonAbout, &QPushButton::clicked, this, &ServoTest::OnAbout);
    connect(&timer1_, &QTimer::timeout, this, &ServoTest::OnTimerTick);
    ConnectUpgrade();
}

bool ServoTest::DoDataExchange(bool save) {
    if (save) {
        autoMode_ = ui_->radioSweep->isChecked() ? 0 : ui_->radioStep->isChecked() ? 1 : -1;
    } else if (autoMode_ == 0) {
        ui_->radioSweep->setChecked(true);
    } else if (autoMode_ == 1) {
        ui_->radioStep->setChecked(true);
    }
    return ui::ExchangeInt(ui_->editSweepTime, sweepTime_, save) &&
           ui::ExchangeInt(ui_->editStepSize, stepSize_, save) &&
           ui::ExchangeInt(ui_->editCycle, cycle_, save) &&
           ui::ExchangeInt(ui_->editAdjust, adjustUs_, save) &&
           ui::ExchangeInt(ui_->editMin, min_, save) && ui::ExchangeInt(ui_->editMax, max_, save);
}

void ServoTest::Send(std::function<void(CServoUsb&)> send, std::function<void()> done,
                     ui::AdapterSession::Kind kind, const QString& key) {
    (void)session_->Submit(
        ui::MakeJob({.kind = kind,
                     .key = key,
                     .work = [send = std::move(send)](CServoUsb& link, ServoTable&,
                                                      std::stop_token) { send(link); },
                     .shown = std::move(done)}));
}

namespace {
const QString kPatternJob = QStringLiteral("pattern");
const QString kWidthJob = QStringLiteral("width");
}  // namespace

void ServoTest::StopAuto() {
    const bool running = state_ == State::Running;
    if (running) state_ = State::Idle;
    ui::SetCaption(ui_->buttonStart, ui::kCaptionStart);
    timer1_.stop();
    // A width of the pattern still waiting would go out after the stop.
    session_->Stop(kPatternJob);
    // A run stopped by leaving the page gets its controls back as STOP
    // gives them; with the output held off they wait for the fail-safe
    // button, which gives them back itself.
    if (running && Wanted().outputOn) {
        ui_->radioSweep->setEnabled(true);
        ui_->radioStep->setEnabled(true);
        EnableModeEdit();
    }
}

SignalState ServoTest::Signal() const {
    return session_->State().signal;
}

bool ServoTest::LiveDuringTransaction(const QWidget* control) const {
    // CANCEL is always effective, also while the upgrade waits its turn.
    return state_ == State::Upgrading && control == ui_->buttonWrite;
}

void ServoTest::ShowWidth(std::uint16_t width) {
    // The bar keeps its thumb inside its range; the label tells the truth.
    ui_->scrollWidth->setValue(width);
    ui_->labelWidth->setText(QString::asprintf("%dus", width));
}

// The adapter draws no reply to a pulse setting, and the page has never told
// the user about a refused report: the next setting or the fail-safe button
// shows whether the servo follows. The clamps are the core's, so the page
// knows what goes out before it is sent.
void ServoTest::SetPulse(std::uint16_t width, ui::AdapterSession::Kind kind, const QString& key) {
    const auto clamped = static_cast<std::uint16_t>(ClampPulseWidth(width));
    ShowWidth(clamped);
    Wanted().width = clamped;
    Send([clamped](CServoUsb& link) { static_cast<void>(SendPulseWidth(link, clamped)); }, {}, kind,
         key);
}

void ServoTest::SetPeriod(std::uint16_t period) {
    Wanted().period = static_cast<std::uint16_t>(ClampPeriod(period));
    Send([period](CServoUsb& link) { static_cast<void>(SendPeriod(link, period)); });
}

void ServoTest::SetAdjust(std::uint8_t value) {
    Wanted().adjust = value;
    Send([value](CServoUsb& link) { static_cast<void>(SendAdjust(link, value)); });
}

void ServoTest::OnScroll(int action) {
    QScrollBar* bar = ui_->scrollWidth;
    // While this signal is delivered the bar has not taken the new position
    // yet: value() is where the thumb was.
    const int pos = bar->value();
    // The bar stays live while it is dragged: the latest width replaces one
    // still waiting.
    auto send = [this](int width) {
        SetPulse(static_cast<std::uint16_t>(ClampPulseWidth(width)), ui::AdapterSession::Kind::Live,
                 kWidthJob);
    };
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            send(std::max(pos - 1, bar->minimum()));
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            send(std::min(pos + 1, bar->maximum()));
            break;
        case QAbstractSlider::SliderPageStepSub:
            send(pos - kPageStep);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            send(pos + kPageStep);
            break;
        case QAbstractSlider::SliderMove:
            send(bar->sliderPosition());
            break;
        default:
            // Home and End move nothing: the thumb stays where the last width put it.
            bar->setSliderPosition(pos);
            break;
    }
}

void ServoTest::EnableModeEdit() {
    ui_->editSweepTime->setEnabled(SweepMode());
    ui_->editStepSize->setEnabled(!SweepMode());
}

void ServoTest::OnModeChange() {
    DoDataExchange(true);
    EnableModeEdit();
}

void ServoTest::LimitMessage(int low, int high) {
    ui::ShowMessage(this, QString::asprintf("limit:%d to %d", low, high));
}

void ServoTest::OnStartStop() {
    if (state_ == State::Running) {
        StopAuto();
        return;
    }
    // A bad edit has been prompted for; the checks run on the values held.
    DoDataExchange(true);
    if (SweepMode() && (sweepTime_ < kSweepTimeMin || sweepTime_ > kSweepTimeMax)) {
        LimitMessage(kSweepTimeMin, kSweepTimeMax);
        return;
    }
    if (!SweepMode() && (stepSize_ < kStepSizeMin || stepSize_ > kStepSizeMax)) {
        LimitMessage(kStepSizeMin, kStepSizeMax);
        return;
    }
    ui::SetCaption(ui_->buttonStart, ui::kCaptionStop);
    state_ = State::Running;
    SetPulse(static_cast<std::uint16_t>(signalMin_), ui::AdapterSession::Kind::Live, kPatternJob);
    if (SweepMode()) {
        timer1_.start(sweepTime_);
    } else {
        stepPos_ = signalMin_;
        stepDir_ = 0;
        timer1_.start(kStepTickMs);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->radioSweep, ui_->radioStep,
                                                      ui_->editSweepTime, ui_->editStepSize})
        w->setEnabled(false);
}

void ServoTest::OnTimerTick() {
    if (SweepMode()) {
        const bool atLow = ui_->scrollWidth->value() == signalMin_;
        SetPulse(static_cast<std::uint16_t>(atLow ? signalMax_ : signalMin_),
                 ui::AdapterSession::Kind::Live, kPatternJob);
        return;
    }
    if (stepDir_ == 0) {
        stepPos_ += stepSize_;
        if (stepPos_ >= signalMax_) stepPos_ = signalMax_, stepDir_ = 1;
    } else {
        stepPos_ -= stepSize_;
        if (stepPos_ <= signalMin_) stepPos_ = signalMin_, stepDir_ = 0;
    }
    SetPulse(static_cast<std::uint16_t>(ClampPulseWidth(stepPos_)), ui::AdapterSession::Kind::Live,
             kPatternJob);
}

void ServoTest::OnCycleSet() {
    DoDataExchange(true);
    if (cycle_ < kCycleMin || cycle_ > kCycleMax) {
        LimitMessage(kCycleMin, kCycleMax);
        return;
    }
    if (adjustUs_ < -kAdjustLimit || adjustUs_ > kAdjustLimit) {
        LimitMessage(-kAdjustLimit, kAdjustLimit);
        return;
    }
    // Cycles below the generator's 4000 are accepted here and raised by the
    // clamp; the message reports the frequency of the period that went out.
    SetPeriod(static_cast<std::uint16_t>(cycle_));
    SetAdjust(static_cast<std::uint8_t>(adjustUs_ & 0xFF));
    // Shown once both settings went out, as the page always did.
    const float hz = 1.0f / static_cast<float>(Wanted().period) * 1000000.0f;
    const QString text =
        QString::asprintf("Cycle:%.0fHZ\r\nAdjust:%dus", static_cast<double>(hz), adjustUs_);
    // Nothing to send: the box takes its turn after the settings' jobs.
    (void)session_->Submit(ui::MakeJob(
        {.shown = [this, text] { ui::ShowMessage(this, text); },
         .ended = [this, text](ui::AdapterSession::Ending) { ui::ShowMessage(this, text); }}));
}

void ServoTest::OnSignalSet() {
    DoDataExchange(true);
    if (min_ < kMinPulseWidth || max_ < min_) {
        LimitMessage(kMinPulseWidth, max_);
        return;
    }
    if (max_ > kMaxPulseWidth) {
        LimitMessage(min_, kMaxPulseWidth);
        return;
    }
    const std::pair<QPushButton*, int> fixed[] = {
        {ui_->buttonWidth900, 900},   {ui_->buttonWidth1200, 1200}, {ui_->buttonWidth1500, 1500},
        {ui_->buttonWidth1800, 1800}, {ui_->buttonWidth2100, 2100},
    };
    for (const auto& [button, width] : fixed) button->setEnabled(min_ <= width && width <= max_);
    signalMax_ = max_;
    signalMin_ = min_;
    ui_->scrollWidth->setRange(signalMin_, signalMax_);
}

// As with the pulse settings, the page has never reported a refused output
// switch: the caption shows what was asked for.
void ServoTest::OnFailSafe() {
    if (Wanted().outputOn) {
        ui::SetCaption(ui_->buttonFailSafe, ui::kCaptionOn);
        Wanted().outputOn = false;
        Send([](CServoUsb& link) { static_cast<void>(SetPulseOutput(link, false)); });
        EnableControls(0);
    } else {
        ui::SetCaption(ui_->buttonFailSafe, ui::kCaptionOff);
        Wanted().outputOn = true;
        Send([](CServoUsb& link) { static_cast<void>(SetPulseOutput(link, true)); });
        EnableControls(1);
    }
}

void ServoTest::EnableControls(int on) {
    const bool enable = on != 0;
    ui_->scrollWidth->setEnabled(enable);
    for (QPushButton* b : {ui_->buttonWidth900, ui_->buttonWidth1200, ui_->buttonWidth1500,
                           ui_->buttonWidth1800, ui_->buttonWidth2100})
        b->setEnabled(enable);
    if (enable) {
        (ui_->radioSweep->isChecked() ? ui_->editSweepTime : ui_->editStepSize)->setEnabled(true);
    } else {
        ui_->editSweepTime->setEnabled(false);
        ui_->editStepSize->setEnabled(false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->radioSweep, ui_->radioStep, ui_->buttonStart, ui_->editCycle, ui_->editAdjust,
             ui_->buttonCycleSet, ui_->editMin, ui_->editMax, ui_->buttonSignalSet})
        w->setEnabled(enable);
}

void ServoTest::OnAbout() {
    ui::ShowMessage(this,
                    QStringLiteral("Test for All Servo\r\n") +
                        QString::fromUtf8("Quandor servo programmer \u2014 free software, "
                                          "no warranty."),
                    QStringLiteral("About"), ui::MessageIcon::Information);
}

namespace {

// An identification and, when it failed, its explanation: made on the
// worker, where the image the version came into is.
struct IdentifyEnd {
    Identification found;
    Explanation why;
};

IdentifyEnd Explained(const Identification& found, const ServoTable& table) {
    return {found, ExplainIdentify(found, table, ui::WindowSteps())};
}

}  // namespace

void ServoTest::ShowIdentifyFailure(const Explanation& why) {
    ui::ShowMessage(this, QString::fromStdString(why.message),
                    QString::fromStdString(why.Beside()));
}

void ServoTest::IdentifyServo(IdentifyMode mode, std::function<void(bool)> then) {
    StopAuto();
    session_->State().mode = AdapterState::Mode::Bus;
    (void)session_->Submit(ui::MakeJob<IdentifyEnd>(
        {.onTable = true,
         .work =
             [mode](CServoUsb& link, ServoTable& table, std::stop_token) {
                 return Explained(quandor::IdentifyServo(link, table, mode), table);
             },
         .shown =
             [this, then](const IdentifyEnd& end) {
                 const bool ok = end.found.result == IdentifyResult::Ok;
                 if (!ok) ShowIdentifyFailure(end.why);
                 emit IdentifyEnded(ok, end.found.bootloaderOnly);
                 if (then) then(ok);
             }}));
}

void ServoTest::EnterPage(std::optional<IdentifyMode> mode, std::function<void(bool)> then) {
    StopAuto();
    session_->State().mode = mode ? AdapterState::Mode::Bus : AdapterState::Mode::Pulse;
    const SignalState signal = Signal();
    (void)session_->Submit(ui::MakeJob<IdentifyEnd>(
        {.onTable = true,
         .work =
             [mode, signal](CServoUsb& link, ServoTable& table, std::stop_token stop) {
                 Identification found{IdentifyResult::NoServo, {}};
                 if (mode) {
                     found = quandor::IdentifyServo(link, table, *mode, stop);
                     if (found.result == IdentifyResult::Ok || stop.stop_requested())
                         return Explained(found, table);
                 }
                 // Back to the test page: the servo to pulse control, the
                 // adapter to the signal. Which step failed is the command
                 // line's to tell; the next page change tries again.
                 static_cast<void>(GiveServoToPulseControl(link, table));
                 static_cast<void>(ResumeSignal(link, signal));
                 return Explained(found, table);
             },
         .shown =
             [this, mode, signal, then](const IdentifyEnd& end) {
                 const bool ok = mode && end.found.result == IdentifyResult::Ok;
                 if (!ok) {
                     session_->State().mode = AdapterState::Mode::Pulse;
                     if (signal.outputOn) ShowWidth(signal.width);
                 }
                 if (mode && !ok) ShowIdentifyFailure(end.why);
                 if (mode) emit IdentifyEnded(ok, end.found.bootloaderOnly);
                 if (then) then(ok);
             }}));
}

void ServoTest::RestoreOutput(Reidentify reidentify, std::function<void()> then) {
    StopAuto();
    session_->State().mode = AdapterState::Mode::Pulse;
    const SignalState signal = Signal();
    (void)session_->Submit(
        ui::MakeJob({.onTable = true,
                     .work =
                         [signal, reidentify](CServoUsb& link, ServoTable& table, std::stop_token) {
                             // Which step failed is the command line's to tell; the page
                             // shows the signal it set, and the next page change tries
                             // again.
                             if (reidentify == Reidentify::Yes)
                                 static_cast<void>(GiveServoToPulseControl(link, table));
                             static_cast<void>(ResumeSignal(link, signal));
                         },
                     .shown =
                         [this, signal, then] {
                             if (signal.outputOn) ShowWidth(signal.width);
                             if (then) then();
                         }}));
}

}  // namespace quandor
