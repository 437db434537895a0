// The position page on a simulated adapter: what its slider, buttons and
// ticks put on the wire, what its labels and controls show, and how every way
// out of a run ends the cycle's thread.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/servo_main.h"
#include "pages/robot_dlg.h"
#include "support/hex.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "ui/control_id.h"
#include "ui/position_chart.h"

using namespace quandor;
using namespace quandor::testing;

Q_DECLARE_METATYPE(quandor::testing::Packets)
Q_DECLARE_METATYPE(quandor::sim::SimOptions)

namespace {

enum : int {
    kTestModeButton = 1003,
    kSlider = 1105,
    kGoalLabel = 1106,
    kStartButton = 1110,
    kTorqueButton = 1111,
    kCycleCheck = 1114,
    kPosLabel = 1115,
    kTorqueLabel = 1078,
    kRpmLabel = 1116,
    kSecPer60Label = 1117,
    kSpeedLabel = 1077,
    kMotionLabel = 1118,
};

// Replies the program takes before the page does anything: the position
// page's identification (ping, read, four writes).
constexpr int kEntryReplies = 6;
// ... and a cycle's start (two limit reads, torque, first goal).
constexpr int kCycleStartReplies = 4;

sim::SimOptions Options(int dropReply = 0, bool bigEndian = false) {
    sim::SimOptions o;
    o.dropReply = dropReply;
    o.bigEndian = bigEndian;
    return o;
}

// A servo that cannot move: it stands at 512 whatever its goal.
sim::SimOptions Standing() {
    sim::SimOptions o;
    o.speed = 0;
    return o;
}

// The program started on the position page (through its tab).
struct PositionApp {
    explicit PositionApp(const sim::SimOptions& options = {}) : app(options, true) {
        app.ClickLauncher(kTestModeButton);
        app.ClickTab(CServoMain::kPositionPage);
        page = app.Main().PositionPage();
        if (app.Main().CurrentPage() != CServoMain::kPositionPage) qFatal("page not entered");
        app.Adapter().ClearLog();
    }
    template <class T = QWidget>
    T* Get(int id) {
        auto* control = ui::Control<T>(page, id);
        if (!control) qFatal("no control %d", id);
        return control;
    }
    QString Text(int id) { return Get<QLabel>(id)->text(); }
    QString Caption(int id) { return Get<QAbstractButton>(id)->text(); }
    // A click returns once its exchange is queued; the test looks at the
    // page and the wire once it has run and shown its result.
    void Click(int id) {
        QTest::mouseClick(Get<QAbstractButton>(id), Qt::LeftButton);
        Settle();
    }
    void Settle() {
        if (!testing::WaitForLink(app.Main().Session())) qFatal("the page's exchanges did not end");
    }
    // Enabled states of the box, the slider and the torque button.
    QList<bool> Enabled() {
        return {Get(kCycleCheck)->isEnabled(), Get(kSlider)->isEnabled(),
                Get(kTorqueButton)->isEnabled()};
    }
    // The cycle's job runs until STOP: this waits until it has started
    // ticking or has ended, and its message, if any, was shown.
    void StartCycle() {
        Get<QCheckBox>(kCycleCheck)->setChecked(true);
        QTest::mouseClick(Get<QAbstractButton>(kStartButton), Qt::LeftButton);
        if (!QTest::qWaitFor(
                [this] {
                    return page->CycleActive() ? page->CurrentState() == CRobotDlg::State::Cycling
                                               : !app.Main().Session().Busy();
                },
                kPatienceMs))
            qFatal("the cycle neither started nor ended");
    }
    // Until a cycle tick has reached the page.
    bool WaitForATick() {
        return QTest::qWaitFor([this] { return !page->Chart()->Samples().empty(); }, kPatienceMs);
    }
    // Delivers what the cycle's thread queued for the page before it ended.
    static void DeliverQueuedCalls() { QCoreApplication::processEvents(); }

    SimApp app;
    CRobotDlg* page = nullptr;
};

const QList<bool> kAllEnabled{true, true, true};
const QList<bool> kCyclingDisabled{false, false, false};

}  // namespace

class PositionPageTest : public QObject {
    Q_OBJECT
private slots:
    void startsAtTheMiddleGoal();
    void statusLabelsHoldTheirWidestTexts_data();
    void statusLabelsHoldTheirWidestTexts();
    void goalSlider_data();
    void goalSlider();
    void failedGoalWriteKeepsTheNewGoal();
    void torqueButton_data();
    void torqueButton();
    void polling();
    void failedPollEndsTheRun();
    void cycle();
    void cycleStartFails_data();
    void cycleStartFails();
    void failedCycleTickEndsTheRun();
    void aLimitBeyondReachShowsNotMovingAndKeepsCycling();
    void limitsTenApartShowSaneFigures();
    void reversedLimitsShowNegativeFigures();
    void leavingThePageEndsTheCycle();
    void closingTheProgramEndsTheCycle();
};

void PositionPageTest::startsAtTheMiddleGoal() {
    PositionApp p;
    QCOMPARE(p.Get<QSlider>(kSlider)->value(), 511);
    QCOMPARE(p.Text(kGoalLabel), QStringLiteral("Goal:511"));
    QCOMPARE(p.Text(kRpmLabel), QStringLiteral("rpm:0"));
    QCOMPARE(p.Text(kSecPer60Label), QStringLiteral("S/60:0.00"));
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.Get<QCheckBox>(kCycleCheck)->isChecked());
    QVERIFY(!p.page->Chart()->isVisible());
}

void PositionPageTest::statusLabelsHoldTheirWidestTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("position") << int(kPosLabel) << QString("Pos:1023");
    QTest::newRow("torque") << int(kTorqueLabel) << QString("Troque:-1000");
    QTest::newRow("rpm") << int(kRpmLabel) << QString("rpm:-1833");
    QTest::newRow("seconds per 60 degrees") << int(kSecPer60Label) << QString("S/60:10.00");
    QTest::newRow("speed") << int(kSpeedLabel) << QString("Speed:-1000");
    QTest::newRow("not moving") << int(kMotionLabel) << QString("Not moving");
}

void PositionPageTest::statusLabelsHoldTheirWidestTexts() {
    QFETCH(int, id);
    QFETCH(QString, text);
    PositionApp p;
    auto* label = p.Get<QLabel>(id);
    const int needed = label->fontMetrics().horizontalAdvance(text);
    QVERIFY2(needed <= label->contentsRect().width(),
             qPrintable(QStringLiteral("%1 needs %2 pixels in %3, the label has %4")
                            .arg(text)
                            .arg(needed)
                            .arg(label->font().family())
                            .arg(label->contentsRect().width())));
    // Within the Status group, clear of every other control.
    const auto* group = p.page->findChild<QWidget*>(QStringLiteral("statusGroup"));
    QVERIFY(group);
    QVERIFY(group->geometry().contains(label->geometry()));
    for (const auto* other : p.page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == label || other == group || other->isHidden()) continue;
        QVERIFY2(!other->geometry().intersects(label->geometry()), qPrintable(other->objectName()));
    }
}

void PositionPageTest::goalSlider_data() {
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QString>("how");
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QString>("label");

    QTest::newRow("arrow key") << false << QString("key") << Packets{Write(1, 55, {0x00, 0x02})}
                               << QString("Goal:512");
    // Every move of a drag and its end write a goal, but a newer goal
    // replaces one still waiting for the link: the first move goes out at
    // once, and the end's goal takes the place of the second move's.
    QTest::newRow("drag") << false << QString("drag")
                          << Packets{Write(1, 55, {0x58, 0x02}), Write(1, 55, {0x59, 0x02})}
                          << QString("Goal:601");
    QTest::newRow("servo high byte first")
        << true << QString("key") << Packets{Write(1, 55, {0x02, 0x00})} << QString("Goal:512");
    QTest::newRow("set by the program")
        << false << QString("set") << Packets{} << QString("Goal:511");
}

void PositionPageTest::goalSlider() {
    QFETCH(bool, bigEndian);
    QFETCH(QString, how);
    MessageRecorder messages;
    PositionApp p(Options(0, bigEndian));
    auto* slider = p.Get<QSlider>(kSlider);
    if (how == "key") {
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
    } else if (how == "drag") {
        slider->setSliderDown(true);
        slider->setSliderPosition(600);
        slider->setSliderPosition(601);
        slider->setSliderDown(false);
    } else {
        slider->setValue(700);
    }
    p.Settle();
    QFETCH(Packets, packets);
    QCOMPARE(Hex(p.app.Adapter().Received()), Hex(packets));
    QTEST(p.Text(kGoalLabel), "label");
    QVERIFY(messages.Texts().isEmpty());
    if (how != "set") {
        // The image keeps host order whatever the servo's.
        QCOMPARE(QStringLiteral("Goal:%1").arg(p.app.Main().Table().Get16(reg::GoalPosition)),
                 p.Text(kGoalLabel));
        QCOMPARE(
            QStringLiteral("Goal:%1").arg(p.app.Adapter().ServoSnapshot().Word(reg::GoalPosition)),
            p.Text(kGoalLabel));
    }
}

void PositionPageTest::failedGoalWriteKeepsTheNewGoal() {
    MessageRecorder messages;
    PositionApp p(Options(kEntryReplies + 1));
    auto* slider = p.Get<QSlider>(kSlider);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    p.Settle();
    QCOMPARE(messages.Texts(), QStringList{"Write Servo Fail"});
    QCOMPARE(p.Text(kGoalLabel), QStringLiteral("Goal:512"));
    QCOMPARE(p.app.Main().Table().Get16(reg::GoalPosition), 512);
}

void PositionPageTest::torqueButton_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("dropReply");
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("ON switches off")
        << QString("ON") << 0 << Packets{Write(1, 50, {0})} << QString("OFF") << QStringList{};
    QTest::newRow("OFF switches on")
        << QString("OFF") << 0 << Packets{Write(1, 50, {1})} << QString("ON") << QStringList{};
    QTest::newRow("any other text switches on")
        << QString("on?") << 0 << Packets{Write(1, 50, {1})} << QString("ON") << QStringList{};
    QTest::newRow("failed write keeps the text")
        << QString("ON") << kEntryReplies + 1 << Packets{Write(1, 50, {0})} << QString("ON")
        << QStringList{"Write Servo Fail!"};
}

void PositionPageTest::torqueButton() {
    QFETCH(QString, before);
    QFETCH(int, dropReply);
    MessageRecorder messages;
    PositionApp p(Options(dropReply));
    p.Get<QAbstractButton>(kTorqueButton)->setText(before);
    p.Click(kTorqueButton);
    QFETCH(Packets, packets);
    QCOMPARE(Hex(p.app.Adapter().Received()), Hex(packets));
    QTEST(p.Caption(kTorqueButton), "after");
    QTEST(messages.Texts(), "messages");
}

void PositionPageTest::polling() {
    MessageRecorder messages;
    PositionApp p;
    p.Click(kStartButton);
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("STOP"));
    QVERIFY(p.page->Polling());
    QVERIFY(!p.page->CycleActive());
    // The user can still move the servo while its status is polled.
    QCOMPARE(p.Enabled(), (QList<bool>{false, true, true}));
    QVERIFY(p.page->Chart()->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(p.Text(kPosLabel), QStringLiteral("Pos:511"), kPatienceMs);
    QCOMPARE(p.Text(kSpeedLabel), QStringLiteral("Speed:0"));
    QCOMPARE(p.Text(kTorqueLabel), QStringLiteral("Troque:20"));
    QCOMPARE(p.app.Adapter().Received().front(), Read(1, 59, 6));
    QVERIFY(!p.page->Chart()->Samples().empty());

    p.Click(kStartButton);
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QVERIFY(!p.page->Polling());
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.page->Chart()->isVisible());
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::failedPollEndsTheRun() {
    MessageRecorder messages;
    PositionApp p(Options(kEntryReplies + 1));
    messages.OnMessage([&](const ui::MessageRequest&) {
        // The run has ended before the box opens.
        QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
        QVERIFY(!p.page->Polling());
    });
    p.Click(kStartButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages.Texts(), QStringList{"Read Servo Fail!"}, kPatienceMs);
    // What START disabled stays disabled; the next START runs the same mode.
    QCOMPARE(p.Enabled(), (QList<bool>{false, true, true}));
    p.Click(kStartButton);
    QVERIFY(p.page->Polling());
    p.Click(kStartButton);
    QCOMPARE(p.Enabled(), kAllEnabled);
}

void PositionPageTest::cycle() {
    MessageRecorder messages;
    PositionApp p;
    p.StartCycle();
    // The start's four exchanges come first; the run's first ticks may
    // follow before the page has shown the start, on a busy machine.
    const auto sent = p.app.Adapter().Received();
    QVERIFY(sent.size() >= 4);
    QCOMPARE(Hex(Packets(sent.begin(), sent.begin() + 4)),
             Hex({Read(1, 24, 2), Read(1, 26, 2), Write(1, 50, {1}), Write(1, 55, {211, 0})}));
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("STOP"));
    QCOMPARE(p.Caption(kTorqueButton), QStringLiteral("ON"));
    QCOMPARE(p.Enabled(), kCyclingDisabled);
    QCOMPARE(p.Get<QSlider>(kSlider)->value(), 211);
    QCOMPARE(p.Text(kGoalLabel), QStringLiteral("Goal:211"));
    QVERIFY(p.page->CycleActive());
    QVERIFY(p.page->Chart()->isVisible());

    // From 511 to the minimum, then a traverse of the full span: at 1000
    // units a second it takes about 0.6 s.
    QTRY_VERIFY_WITH_TIMEOUT(p.Text(kGoalLabel) == QStringLiteral("Goal:211") &&
                                 p.Text(kRpmLabel) != QStringLiteral("rpm:0") &&
                                 p.Text(kRpmLabel).mid(4).toInt() < 40,
                             kPatienceMs);
    QCOMPARE(p.Get<QSlider>(kSlider)->value(), 211);
    QCOMPARE(p.Text(kMotionLabel), QString());
    // A sample a tick; a busy machine may run fewer ticks than periods.
    QVERIFY(p.page->Chart()->Samples().size() > 2);

    p.Click(kStartButton);
    QVERIFY(!p.page->CycleActive());
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.page->Chart()->isVisible());

    // STOP joined the cycle's thread: no goal after it, and the figures stay
    // for the next run.
    const QString rpm = p.Text(kRpmLabel);
    p.app.Adapter().ClearLog();
    PositionApp::DeliverQueuedCalls();
    QVERIFY(p.app.Adapter().Received().empty());
    QCOMPARE(p.Text(kRpmLabel), rpm);
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::cycleStartFails_data() {
    QTest::addColumn<int>("dropReply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("torque");  // the torque button's text after it
    QTest::newRow("minimum limit")
        << kEntryReplies + 1 << QString("Read Servo Fail!") << QString("OFF");
    QTest::newRow("maximum limit")
        << kEntryReplies + 2 << QString("Read Servo Fail!") << QString("OFF");
    QTest::newRow("torque") << kEntryReplies + 3 << QString("Write Servo Fail!") << QString("OFF");
    // The torque did go on before the goal failed.
    QTest::newRow("first goal") << kEntryReplies + 4 << QString("Write Servo Fail!")
                                << QString("ON");
}

void PositionPageTest::cycleStartFails() {
    QFETCH(int, dropReply);
    QFETCH(QString, message);
    MessageRecorder messages;
    PositionApp p(Options(dropReply));
    p.Get<QAbstractButton>(kTorqueButton)->setText(QStringLiteral("OFF"));
    p.StartCycle();
    QCOMPARE(messages.Texts(), QStringList{message});
    QTEST(p.Caption(kTorqueButton), "torque");
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.page->CycleActive());
}

void PositionPageTest::failedCycleTickEndsTheRun() {
    MessageRecorder messages;
    // The second status read of the cycle fails.
    PositionApp p(Options(kEntryReplies + kCycleStartReplies + 2));
    messages.OnMessage([&](const ui::MessageRequest&) {
        QVERIFY(!p.page->CycleActive());
        QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    });
    p.StartCycle();
    QTRY_COMPARE_WITH_TIMEOUT(messages.Texts(), QStringList{"Connect Servo Fail!"}, kPatienceMs);
    QCOMPARE(p.Enabled(), kCyclingDisabled);

    // The box kept its state: START cycles again, STOP enables everything.
    p.StartCycle();
    QVERIFY(p.page->CycleActive());
    p.Click(kStartButton);
    QVERIFY(!p.page->CycleActive());
    QCOMPARE(p.Enabled(), kAllEnabled);
}

// The default limits 211 and 811 with a stop at 700: after the first
// reversal the servo stops short of the maximum, and three seconds of the
// simulator's time later the page says it is not moving, while the cycle
// goes on as before; STOP clears it.
void PositionPageTest::aLimitBeyondReachShowsNotMovingAndKeepsCycling() {
    MessageRecorder messages;
    sim::SimOptions options;
    options.reachMax = 700;
    PositionApp p(options);
    sim::SimClock& time = p.app.Adapter().Clock();
    time.Freeze();
    // The cycle runs on the virtual clock; a real millisecond per tick only
    // paces the worker so that the window's thread keeps up. The test waits
    // for the label itself, with the usual patience.
    p.page->SetCycleClock({[&time] { return time.Now(); },
                           [&time](CycleClock::clock::time_point until) {
                               time.SleepUntil(until);
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           }});
    p.StartCycle();
    QCOMPARE(p.Text(kMotionLabel), QString());
    QTRY_COMPARE_WITH_TIMEOUT(p.Text(kMotionLabel), QStringLiteral("Not moving"), kPatienceMs);
    // The time grows with every tick that goes on making none.
    const QString tip = p.Get<QLabel>(kMotionLabel)->toolTip();
    QVERIFY2(tip.startsWith(
                 QStringLiteral("The servo made no progress toward the maximum limit 811 for ")) &&
                 tip.endsWith(QStringLiteral(" s and stands at 700")),
             qPrintable(tip));
    QVERIFY(p.page->CycleActive());
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("STOP"));
    QCOMPARE(p.Text(kGoalLabel), QStringLiteral("Goal:811"));
    QVERIFY(messages.Texts().isEmpty());

    p.Click(kStartButton);
    QVERIFY(!p.page->CycleActive());
    PositionApp::DeliverQueuedCalls();
    QCOMPARE(p.Text(kMotionLabel), QString());
    QCOMPARE(p.Get<QLabel>(kMotionLabel)->toolTip(), QString());
}

namespace {

// Cycles a servo that stands at 512 between the given limits until the page
// shows figures, and stops. 512 lies in both arrival windows, so every tick
// reverses twice: first at the minimum after the tick's own time, then at
// the maximum after no time at all.
void CycleInBothWindows(PositionApp& p, std::int16_t minimum, std::int16_t maximum) {
    p.app.Adapter().WithServo([&](sim::SimServo& servo) {
        servo.SetWord(reg::MinAngle, minimum);
        servo.SetWord(reg::MaxAngle, maximum);
    });
    p.StartCycle();
    QTRY_VERIFY_WITH_TIMEOUT(p.Text(kRpmLabel) != QStringLiteral("rpm:0"), kPatienceMs);
    p.Click(kStartButton);
    PositionApp::DeliverQueuedCalls();

    // The first tick: the status, then both goals.
    const Packets sent = p.app.Adapter().Received();
    QVERIFY(sent.size() >= kCycleStartReplies + 3);
    auto word = [](std::int16_t v) {
        return Bytes{static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    };
    QCOMPARE(Hex(Packets(sent.begin() + kCycleStartReplies, sent.begin() + kCycleStartReplies + 3)),
             Hex({Read(1, 59, 6), Write(1, 55, word(maximum)), Write(1, 55, word(minimum))}));
}

double SecPer60(PositionApp& p) {
    return p.Text(kSecPer60Label).mid(5).toDouble();
}

}  // namespace

void PositionPageTest::limitsTenApartShowSaneFigures() {
    // The second reversal of each tick measures nothing and leaves the
    // figures of the first: at least one tick over 10 units is at most 17
    // rpm and at least 0.56 s per 60 degrees, never infinite or NaN.
    MessageRecorder messages;
    PositionApp p(Standing());
    CycleInBothWindows(p, 507, 517);
    const int rpm = p.Text(kRpmLabel).mid(4).toInt();
    QVERIFY2(rpm >= 1 && rpm <= 17, qPrintable(p.Text(kRpmLabel)));
    QVERIFY2(SecPer60(p) >= 0.55 && SecPer60(p) < 20, qPrintable(p.Text(kSecPer60Label)));
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::reversedLimitsShowNegativeFigures() {
    // A maximum below the minimum is a negative span: 200 units over one
    // tick or more give at most -358 rpm, shown with its sign.
    MessageRecorder messages;
    PositionApp p(Standing());
    CycleInBothWindows(p, 600, 400);
    const int rpm = p.Text(kRpmLabel).mid(4).toInt();
    QVERIFY2(rpm >= -358 && rpm <= -1, qPrintable(p.Text(kRpmLabel)));
    QVERIFY2(SecPer60(p) <= -0.02, qPrintable(p.Text(kSecPer60Label)));
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::leavingThePageEndsTheCycle() {
    MessageRecorder messages;
    PositionApp p;
    p.StartCycle();
    QVERIFY(p.page->CycleActive());
    QVERIFY(p.WaitForATick());
    p.app.ClickTab(CServoMain::kTestPage);
    QCOMPARE(p.app.Main().CurrentPage(), static_cast<int>(CServoMain::kTestPage));
    QVERIFY(!p.page->CycleActive());
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Caption(kTorqueButton), QStringLiteral("ON"));
    // Only the box is enabled again; entering the page once more takes the
    // servo with the torque on.
    QCOMPARE(p.Enabled(), (QList<bool>{true, false, false}));

    p.app.Adapter().ClearLog();
    PositionApp::DeliverQueuedCalls();
    QVERIFY(p.app.Adapter().Received().empty());
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::closingTheProgramEndsTheCycle() {
    MessageRecorder messages;
    {
        PositionApp p;
        p.StartCycle();
        QVERIFY(p.WaitForATick());
        QTimer::singleShot(0, [&] { p.app.Main().close(); });
        const QObject deadline;
        QTimer::singleShot(kPatienceMs, &deadline, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        // The cycle's job was asked to stop before its next goal; it ends
        // within one exchange.
        QVERIFY(testing::WaitForLink(p.app.Main().Session()));
        QVERIFY(!p.page->CycleActive());
        p.app.Adapter().ClearLog();
        PositionApp::DeliverQueuedCalls();
        QVERIFY(p.app.Adapter().Received().empty());
    }
    {
        // Torn down in the middle of a cycle: the thread ends before the
        // link and the image it uses go.
        PositionApp p;
        p.StartCycle();
        QVERIFY(p.WaitForATick());
    }
    QVERIFY(messages.Texts().isEmpty());
}

QTEST_MAIN(PositionPageTest)
#include "position_page_test.moc"
