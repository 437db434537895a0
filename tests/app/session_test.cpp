// The main window's session with the adapter: a click is a transaction (the
// window takes no other input until its result is shown), the controls that
// must stay live keep at most one job of their kind waiting, a result never
// lands on a page that was left, and after an unplug the adapter is set back
// to what the page had it do. Each case drives the real windows through
// real mouse and key events, as a user would.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fstream>
#include <thread>

#include "app/servo_main.h"
#include "pages/robot_dlg.h"
#include "pages/servo_pg.h"
#include "pages/test_page.h"
#include "support/file_answerer.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "ui/captions.h"
#include "ui/control_id.h"
#include "ui/input_gate.h"

using namespace quandor;
using namespace quandor::testing;

namespace {

enum : int {
    kTestModeButton = 1003,
    kProgramModeButton = 1004,
    // test page
    kWidth900 = 1014,
    kWidth1800 = 1017,
    kStart = 1027,
    kStep = 1026,
    kFailSafeTest = 1030,
    kOpenFirmware = 1122,
    kWriteFirmware = 1123,
    // program page
    kRead = 1071,
    kReset = 1068,
    kPunch = 1008,
    kFailSafe = 1042,
    // position page
    kGoalSlider = 1105,
    kPositionStart = 1110,
    kTorque = 1111,
};

const QString kUnplugged = QStringLiteral("adapter unplugged: the next action looks for it");

// Holds the link worker with a job of the test's own until Release() or a
// cancel, so that what the user does meanwhile waits behind it.
class Blocker {
public:
    explicit Blocker(ui::LinkJobs& jobs) {
        const bool queued = jobs.Queue(
            [this] {
                return ui::LinkJobs::Step{[this](CServoUsb&, std::stop_token stop) {
                                              running_ = true;
                                              while (!released_ && !stop.stop_requested())
                                                  std::this_thread::yield();
                                          },
                                          {}};
            },
            ui::LinkJobs::Kind::Live);
        if (!queued || !QTest::qWaitFor([this] { return running_.load(); }, kPatienceMs))
            qFatal("the blocking job did not start");
    }
    ~Blocker() { Release(); }
    void Release() { released_ = true; }

private:
    std::atomic<bool> running_{false};
    std::atomic<bool> released_{false};
};

template <class T = QWidget>
T* Control(QWidget* page, int id) {
    auto* control = ui::Control<T>(page, id);
    if (!control) qFatal("no control %d", id);
    return control;
}

void Click(QWidget* page, int id) {
    QTest::mouseClick(Control<QAbstractButton>(page, id), Qt::LeftButton);
}

void ClickTabNoWait(CServoMain& main, int index) {
    QTabBar* bar = main.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

QString Caption(QWidget* page, int id) {
    return Control<QAbstractButton>(page, id)->text();
}

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void cancelDropsAWaitingUpgrade();
    void aReplugRestoresTheTestSignal();
    void patternsLeaveNoBacklogWhileUnplugged();
    void thePageBeingLeftTakesNoInput();
    void aClickTakesWhatTheUserSaw();
    void aReadReplacesTheTableWhole();
    void lateResultsStayOnTheirPage_data();
    void lateResultsStayOnTheirPage();
    void theStatusLineSeesAPulledCable();
};

// Finding: CANCEL pressed while the upgrade still waited behind another job
// dropped the upgrade without its end, leaving the page stuck on CANCEL.
void SessionTest::cancelDropsAWaitingUpgrade() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* page = main.TestPage();
    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("fw.bin"));
    std::ofstream(firmware.toStdString(), std::ios::binary) << std::string(200, '\x5a');
    {
        FileAnswerer answer({firmware});
        Click(page, kOpenFirmware);
    }
    QVERIFY(Control(page, kWriteFirmware)->isEnabled());
    app.Adapter().ClearLog();

    Blocker blocker(main.Jobs());
    Click(page, kWriteFirmware);
    QCOMPARE(ui::PlainCaption(Caption(page, kWriteFirmware)), QStringLiteral("CANCEL"));
    QVERIFY(!main.TabBar()->isEnabled());
    // CANCEL stays live while the upgrade holds the window.
    Click(page, kWriteFirmware);
    blocker.Release();
    QVERIFY(WaitForLink(main.Jobs()));

    QCOMPARE(messages.Texts(), QStringList{"upgrade cancel"});
    QCOMPARE(ui::PlainCaption(Caption(page, kWriteFirmware)), QStringLiteral("WRITE"));
    QCOMPARE(page->CurrentState(), ServoTest::State::Idle);
    QVERIFY(main.TabBar()->isEnabled());
    QVERIFY(Control(page, kOpenFirmware)->isEnabled());
    // Nothing of the transfer went out; the adapter is back in pulse mode
    // with the output off, as the fail-safe button now says.
    for (const auto& packet : app.Adapter().Received())
        QVERIFY(packet.size() < 5 || (packet[4] != 12 && packet[4] != 13));  // boot data, enter
    QVERIFY(app.Adapter().Pulse().pulseMode);
    QVERIFY(!app.Adapter().Pulse().outputOn);
}

// Finding: after a replug the adapter starts in its power-up state and the
// test page drove nothing until a page change.
void SessionTest::aReplugRestoresTheTestSignal() {
    sim::SimOptions options;
    options.replugMs = 1000;
    MessageRecorder messages;
    SimApp app(options);
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* page = main.TestPage();
    Click(page, kWidth1800);
    QVERIFY(WaitForLink(main.Jobs()));
    QCOMPARE(app.Adapter().Pulse().width, 1800);

    app.Adapter().PullOut();
    Click(page, kWidth900);  // fails: the adapter is away
    QVERIFY(WaitForLink(main.Jobs()));
    main.UpdateAdapterStatus();
    QCOMPARE(main.AdapterStatus()->text(), kUnplugged);

    // Found again, it powers up with the output off.
    app.Adapter().Clock().Skip(std::chrono::milliseconds(1000));
    // The status look finds it back and sets the signal the page shows,
    // before any click.
    QTRY_COMPARE_WITH_TIMEOUT(main.AdapterStatus()->text(),
                              QStringLiteral("adapter connected again: signal restored"),
                              kPatienceMs);
    auto pulse = app.Adapter().Pulse();
    QVERIFY(pulse.pulseMode);
    QVERIFY(pulse.outputOn);
    QCOMPARE(pulse.width, 900);

    // And the page drives the servo again without a page change.
    Click(page, kWidth1800);
    QVERIFY(WaitForLink(main.Jobs()));
    QCOMPARE(app.Adapter().Pulse().width, 1800);
    QVERIFY(messages.Texts().isEmpty());
}

// Finding: Step queued a width every 10 ms with the adapter unplugged, each
// job a device search; STOP left the backlog, and a page change waited
// behind it.
void SessionTest::patternsLeaveNoBacklogWhileUnplugged() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* page = main.TestPage();
    page->findChild<QTimer*>(QStringLiteral("patternTimer"))->blockSignals(true);
    Click(page, kStep);
    Click(page, kStart);
    QCOMPARE(page->CurrentState(), ServoTest::State::Running);
    app.Adapter().PullOut();

    Blocker blocker(main.Jobs());
    for (int i = 0; i < 200; ++i) page->OnTimerTick();
    // One width waits, the latest.
    QVERIFY(main.Jobs().Waiting(QStringLiteral("pattern")));
    QVERIFY(!main.Jobs().InTransaction());
    // STOP is live while the pattern runs, and drops the waiting width.
    Click(page, kStart);
    QCOMPARE(page->CurrentState(), ServoTest::State::Idle);
    QVERIFY(!main.Jobs().Waiting(QStringLiteral("pattern")));
    blocker.Release();
    QVERIFY(WaitForLink(main.Jobs()));
}

// Finding: the page being left stayed live while the new page identified
// the servo; its clicks ran after the new page was entered.
void SessionTest::thePageBeingLeftTakesNoInput() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* test = main.TestPage();

    Blocker blocker(main.Jobs());
    ClickTabNoWait(main, CServoMain::kProgramPage);
    QVERIFY(main.Jobs().InTransaction());
    QVERIFY(main.Gate()->Holding());
    QCOMPARE(main.cursor().shape(), Qt::BusyCursor);
    // START and a fixed width on the test page while the program page is
    // being entered: either would leave the adapter in pulse mode.
    Click(test, kStart);
    QTest::keyClick(Control(test, kWidth1800), Qt::Key_Space);
    blocker.Release();
    QVERIFY(WaitForLink(main.Jobs()));

    QCOMPARE(main.CurrentPage(), int(CServoMain::kProgramPage));
    QCOMPARE(test->CurrentState(), ServoTest::State::Idle);
    QCOMPARE(Caption(test, kStart), QStringLiteral("START"));
    QVERIFY(!main.Gate()->Holding());
    QVERIFY(main.cursor().shape() != Qt::BusyCursor);
    // The program page works: the adapter was not left in pulse mode.
    Click(main.ProgramPage(), kRead);
    QVERIFY(WaitForLink(main.Jobs()));
    QCOMPARE(main.ProgramPage()->LogText().split(u'\n').last(),
             QStringLiteral("Read All Servo Data"));
    QVERIFY(messages.Texts().isEmpty());
}

// Finding: some clicks took their inputs at the click, others when their job
// started; after a queued READ the caption, the table and the servo could
// disagree.
void SessionTest::aClickTakesWhatTheUserSaw() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kProgramModeButton);
    CServoMain& main = app.Main();
    ServoPG* page = main.ProgramPage();
    Click(page, kRead);
    QVERIFY(WaitForLink(main.Jobs()));
    const QString failSafe = Caption(page, kFailSafe);
    const std::uint8_t stored = main.Table()[reg::FailSafe];

    Blocker blocker(main.Jobs());
    Click(page, kRead);
    // Clicked while the READ waits: held, as the window was busy.
    Click(page, kFailSafe);
    blocker.Release();
    QVERIFY(WaitForLink(main.Jobs()));
    QCOMPARE(Caption(page, kFailSafe), failSafe);
    QCOMPARE(main.Table()[reg::FailSafe], stored);
    QVERIFY(messages.Texts().isEmpty());
}

// Finding: a READ's result was merged byte by byte into what the user
// edited meanwhile; a 16-bit field could end at a value neither side had.
void SessionTest::aReadReplacesTheTableWhole() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kProgramModeButton);
    CServoMain& main = app.Main();
    ServoPG* page = main.ProgramPage();
    Click(page, kRead);
    QVERIFY(WaitForLink(main.Jobs()));
    const ServoTable servo = main.Table();

    Blocker blocker(main.Jobs());
    Click(page, kRead);
    // An edit of a 16-bit field and RESET while the READ waits.
    auto* punch = Control<QLineEdit>(page, kPunch);
    punch->selectAll();
    QTest::keyClicks(punch, QStringLiteral("9"));
    Click(page, kReset);
    blocker.Release();
    QVERIFY(WaitForLink(main.Jobs()));
    QVERIFY(main.Table().bytes == servo.bytes);
    QCOMPARE(punch->text(), QString::number(servo.Get16(reg::Punch)));
    QVERIFY(messages.Texts().isEmpty());
}

// Finding: a job that ended after the user left the position page changed
// its caption and opened its failure box over the new page.
void SessionTest::lateResultsStayOnTheirPage_data() {
    QTest::addColumn<bool>("torque");  // else a drag of the goal slider
    QTest::newRow("torque") << true;
    QTest::newRow("goal") << false;
}

void SessionTest::lateResultsStayOnTheirPage() {
    QFETCH(bool, torque);
    MessageRecorder messages;
    SimApp app({}, true);
    app.ClickLauncher(kTestModeButton);
    app.ClickTab(CServoMain::kPositionPage);
    CServoMain& main = app.Main();
    CRobotDlg* page = main.PositionPage();
    Click(page, kPositionStart);
    QCOMPARE(page->CurrentState(), CRobotDlg::State::Polling);

    // The click's job waits behind the link when the user leaves the page;
    // with the cable out it would fail.
    Blocker blocker(main.Jobs());
    app.Adapter().PullOut();
    if (torque) {
        Click(page, kTorque);
    } else {
        auto* slider = Control<QSlider>(page, kGoalSlider);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);
    }
    QVERIFY(main.Jobs().Waiting(torque ? QStringLiteral("torque") : QStringLiteral("goal")));
    ClickTabNoWait(main, CServoMain::kTestPage);
    blocker.Release();
    QVERIFY(WaitForLink(main.Jobs()));
    QCOMPARE(main.CurrentPage(), int(CServoMain::kTestPage));
    // The caption is the one leaving the page set, and no box of the
    // position page came up over the test page.
    QCOMPARE(Caption(page, kTorque), QStringLiteral("ON"));
    for (const QString& text : messages.Texts()) {
        QVERIFY2(text != QStringLiteral("Write Servo Fail!") &&
                     text != QStringLiteral("Write Servo Fail"),
                 qPrintable(text));
    }
}

// Finding: the status line said "adapter connected" with the cable out until
// an exchange failed. It looks at the device list, sending nothing.
void SessionTest::theStatusLineSeesAPulledCable() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    QTRY_COMPARE(main.AdapterStatus()->text(), QStringLiteral("adapter connected"));
    app.Adapter().ClearLog();
    app.Adapter().PullOut();
    QTRY_COMPARE_WITH_TIMEOUT(main.AdapterStatus()->text(), kUnplugged, kPatienceMs);
    QVERIFY(app.Adapter().Received().empty());
    QVERIFY(messages.Texts().isEmpty());
}

QTEST_MAIN(SessionTest)
#include "session_test.moc"
