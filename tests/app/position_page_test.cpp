// The position page on a simulated adapter: what its slider, buttons and
// ticks put on the wire, what its labels and controls show, and how every way
// out of a run ends the cycle's thread.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <system_error>

#include "app/servo_main.h"
#include "pages/robot_dlg.h"
#include "support/hex.h"
#include "support/message_recorder.h"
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
    void Click(int id) { QTest::mouseClick(Get<QAbstractButton>(id), Qt::LeftButton); }
    // Enabled states of the box, the slider and the torque button.
    QList<bool> Enabled() {
        return {Get(kCycleCheck)->isEnabled(), Get(kSlider)->isEnabled(),
                Get(kTorqueButton)->isEnabled()};
    }
    void StartCycle() {
        Get<QCheckBox>(kCycleCheck)->setChecked(true);
        Click(kStartButton);
    }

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
    void cycleThreadThatCannotStart();
    void limitsTenApartShowSaneFigures();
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

void PositionPageTest::goalSlider_data() {
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QString>("how");
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QString>("label");

    QTest::newRow("arrow key") << false << QString("key") << Packets{Write(1, 55, {0x00, 0x02})}
                               << QString("Goal:512");
    // Every move of a drag writes, and its end once more.
    QTest::newRow("drag") << false << QString("drag")
                          << Packets{Write(1, 55, {0x58, 0x02}), Write(1, 55, {0x59, 0x02}),
                                     Write(1, 55, {0x59, 0x02})}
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
    QFETCH(Packets, packets);
    QCOMPARE(Hex(p.app.Adapter().Received()), Hex(packets));
    QTEST(p.Text(kGoalLabel), "label");
    QVERIFY(messages.Texts().isEmpty());
    if (how != "set") {
        // The image keeps host order whatever the servo's.
        QCOMPARE(QStringLiteral("Goal:%1").arg(p.app.Main().Table().Get16(reg::GoalPosition)),
                 p.Text(kGoalLabel));
        QCOMPARE(QStringLiteral("Goal:%1").arg(p.app.Adapter().Servo().Word(reg::GoalPosition)),
                 p.Text(kGoalLabel));
    }
}

void PositionPageTest::failedGoalWriteKeepsTheNewGoal() {
    MessageRecorder messages;
    PositionApp p(Options(kEntryReplies + 1));
    auto* slider = p.Get<QSlider>(kSlider);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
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
    QVERIFY(!p.page->CycleThreadActive());
    // The user can still move the servo while its status is polled.
    QCOMPARE(p.Enabled(), (QList<bool>{false, true, true}));
    QVERIFY(p.page->Chart()->isVisible());

    QTRY_COMPARE(p.Text(kPosLabel), QStringLiteral("Pos:511"));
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
    QTRY_COMPARE(messages.Texts(), QStringList{"Read Servo Fail!"});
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
    QCOMPARE(Hex(p.app.Adapter().Received()),
             Hex({Read(1, 24, 2), Read(1, 26, 2), Write(1, 50, {1}), Write(1, 55, {211, 0})}));
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("STOP"));
    QCOMPARE(p.Caption(kTorqueButton), QStringLiteral("ON"));
    QCOMPARE(p.Enabled(), kCyclingDisabled);
    QCOMPARE(p.Get<QSlider>(kSlider)->value(), 211);
    QCOMPARE(p.Text(kGoalLabel), QStringLiteral("Goal:211"));
    QVERIFY(p.page->CycleThreadActive());
    QVERIFY(p.page->Chart()->isVisible());

    // From 511 to the minimum, then a traverse of the full span: at 1000
    // units a second it takes about 0.6 s.
    QTRY_VERIFY_WITH_TIMEOUT(p.Text(kGoalLabel) == QStringLiteral("Goal:211") &&
                                 p.Text(kRpmLabel) != QStringLiteral("rpm:0") &&
                                 p.Text(kRpmLabel).mid(4).toInt() < 40,
                             5000);
    QCOMPARE(p.Get<QSlider>(kSlider)->value(), 211);
    QVERIFY(p.page->Chart()->Samples().size() > 20);

    p.Click(kStartButton);
    QVERIFY(!p.page->CycleThreadActive());
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.page->Chart()->isVisible());

    // No goal after STOP, and the figures stay for the next run.
    const QString rpm = p.Text(kRpmLabel);
    p.app.Adapter().ClearLog();
    QTest::qWait(100);
    QVERIFY(p.app.Adapter().Received().empty());
    QCOMPARE(p.Text(kRpmLabel), rpm);
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::cycleStartFails_data() {
    QTest::addColumn<int>("dropReply");
    QTest::addColumn<QString>("message");
    QTest::newRow("minimum limit") << kEntryReplies + 1 << QString("Read Servo Fail!");
    QTest::newRow("maximum limit") << kEntryReplies + 2 << QString("Read Servo Fail!");
    QTest::newRow("torque") << kEntryReplies + 3 << QString("Write Servo Fail!");
    QTest::newRow("first goal") << kEntryReplies + 4 << QString("Write Servo Fail!");
}

void PositionPageTest::cycleStartFails() {
    QFETCH(int, dropReply);
    QFETCH(QString, message);
    MessageRecorder messages;
    PositionApp p(Options(dropReply));
    p.StartCycle();
    QCOMPARE(messages.Texts(), QStringList{message});
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.page->CycleThreadActive());
}

void PositionPageTest::failedCycleTickEndsTheRun() {
    MessageRecorder messages;
    // The second status read of the cycle fails.
    PositionApp p(Options(kEntryReplies + kCycleStartReplies + 2));
    messages.OnMessage([&](const ui::MessageRequest&) {
        QVERIFY(!p.page->CycleThreadActive());
        QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    });
    p.StartCycle();
    QTRY_COMPARE(messages.Texts(), QStringList{"Connect Servo Fail!"});
    QCOMPARE(p.Enabled(), kCyclingDisabled);

    // The box kept its state: START cycles again, STOP enables everything.
    p.Click(kStartButton);
    QVERIFY(p.page->CycleThreadActive());
    p.Click(kStartButton);
    QVERIFY(!p.page->CycleThreadActive());
    QCOMPARE(p.Enabled(), kAllEnabled);
}

void PositionPageTest::cycleThreadThatCannotStart() {
    MessageRecorder messages;
    PositionApp p;
    p.page->SetCycleLauncher([](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    p.StartCycle();
    QCOMPARE(messages.Texts(), QStringList{"Could not start the cycle timer."});
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Enabled(), kAllEnabled);
    QVERIFY(!p.page->CycleThreadActive());
}

void PositionPageTest::limitsTenApartShowSaneFigures() {
    // Both windows hold at every tick: two reversals per tick, the second of
    // no ticks, which must leave the figures of the first.
    MessageRecorder messages;
    PositionApp p;
    p.app.Adapter().Servo().SetWord(reg::MinAngle, 505);
    p.app.Adapter().Servo().SetWord(reg::MaxAngle, 515);
    p.StartCycle();
    QTRY_VERIFY(p.Text(kRpmLabel) != QStringLiteral("rpm:0"));
    p.Click(kStartButton);
    const int rpm = p.Text(kRpmLabel).mid(4).toInt();
    QVERIFY2(rpm > 0 && rpm < 1000, qPrintable(p.Text(kRpmLabel)));
    QVERIFY2(!p.Text(kSecPer60Label).contains(QStringLiteral("nan")),
             qPrintable(p.Text(kSecPer60Label)));
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::leavingThePageEndsTheCycle() {
    MessageRecorder messages;
    PositionApp p;
    p.StartCycle();
    QVERIFY(p.page->CycleThreadActive());
    QTest::qWait(60);
    p.app.ClickTab(CServoMain::kTestPage);
    QCOMPARE(p.app.Main().CurrentPage(), static_cast<int>(CServoMain::kTestPage));
    QVERIFY(!p.page->CycleThreadActive());
    QCOMPARE(p.Caption(kStartButton), QStringLiteral("START"));
    QCOMPARE(p.Caption(kTorqueButton), QStringLiteral("ON"));
    // Only the box is enabled again; entering the page once more takes the
    // servo with the torque on.
    QCOMPARE(p.Enabled(), (QList<bool>{true, false, false}));

    p.app.Adapter().ClearLog();
    QTest::qWait(60);
    QVERIFY(p.app.Adapter().Received().empty());
    QVERIFY(messages.Texts().isEmpty());
}

void PositionPageTest::closingTheProgramEndsTheCycle() {
    MessageRecorder messages;
    {
        PositionApp p;
        p.StartCycle();
        QTimer::singleShot(60, [&] { p.app.Main().close(); });
        QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!p.page->CycleThreadActive());
        p.app.Adapter().ClearLog();
        QTest::qWait(60);
        QVERIFY(p.app.Adapter().Received().empty());
    }
    {
        // Torn down in the middle of a cycle: the thread ends before the
        // link and the image it uses go.
        PositionApp p;
        p.StartCycle();
        QTest::qWait(60);
    }
    QVERIFY(messages.Texts().isEmpty());
}

QTEST_MAIN(PositionPageTest)
#include "position_page_test.moc"
