// The main window's session with the adapter: a click is a transaction (the
// window takes no other input until its result is shown), the controls that
// must stay live keep at most one job of their kind waiting, a result never
// lands on a page that was left, and after an unplug the adapter is set back
// to what the page had it do. Each case drives the real windows through
// real mouse and key events, as a user would.

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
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
#include "pages/servo_test.h"
#include "support/file_answerer.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "support/sim_link.h"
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
    kWidthLabel = 1024,
    kStart = 1027,
    kSweepTime = 1102,
    kCycleSet = 1037,
    kStep = 1026,
    kFailSafeTest = 1030,
    kOpenFirmware = 1122,
    kWriteFirmware = 1123,
    // program page
    kRead = 1071,
    kWrite = 1069,
    kReset = 1068,
    kPunch = 1008,
    kFailSafe = 1042,
    // position page
    kGoalSlider = 1105,
    kPositionStart = 1110,
    kTorque = 1111,
    kCycleCheck = 1114,
};

const QString kUnplugged = QStringLiteral("adapter unplugged: the next action looks for it");

// Holds the link worker with a job of the test's own until Release() or a
// cancel, so that what the user does meanwhile waits behind it.
class Blocker {
public:
    explicit Blocker(ui::AdapterSession& session) {
        const bool queued = session.Submit({ui::AdapterSession::Kind::Live,
                                            {},
                                            false,
                                            [this](CServoUsb&, ServoTable&, std::stop_token stop) {
                                                running_ = true;
                                                while (!released_ && !stop.stop_requested())
                                                    std::this_thread::yield();
                                            },
                                            {}});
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
    void aQuickReplugIsSeenAndSetBack_data();
    void aQuickReplugIsSeenAndSetBack();
    void whileAwayTheAdapterIsSearchedForOnceASecond();
    void aBoxLeavesTheSweepRunning();
    void textFromAnInputMethodOrADropIsHeld_data();
    void textFromAnInputMethodOrADropIsHeld();
    void theBusyCursorWaitsAndCoversTheWholeWindow();
    void startSaysStopAtTheClick();
    void theWheelOverTheTabsChangesNothing();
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

    Blocker blocker(main.Session());
    Click(page, kWriteFirmware);
    QCOMPARE(ui::PlainCaption(Caption(page, kWriteFirmware)), QStringLiteral("CANCEL"));
    QVERIFY(!main.TabBar()->isEnabled());
    // CANCEL stays live while the upgrade holds the window.
    Click(page, kWriteFirmware);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));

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
    QVERIFY(WaitForLink(main.Session()));
    QCOMPARE(app.Adapter().Pulse().width, 1800);

    app.Adapter().PullOut();
    Click(page, kWidth900);  // fails: the adapter is away
    QVERIFY(WaitForLink(main.Session()));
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
    QVERIFY(WaitForLink(main.Session()));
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

    Blocker blocker(main.Session());
    for (int i = 0; i < 200; ++i) page->OnTimerTick();
    // One width waits, the latest.
    QVERIFY(main.Session().Busy(QStringLiteral("pattern")));
    QVERIFY(!main.Session().InTransaction());
    // STOP is live while the pattern runs, and drops the waiting width.
    Click(page, kStart);
    QCOMPARE(page->CurrentState(), ServoTest::State::Idle);
    QVERIFY(!main.Session().Busy(QStringLiteral("pattern")));
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
}

// Finding: the page being left stayed live while the new page identified
// the servo; its clicks ran after the new page was entered.
void SessionTest::thePageBeingLeftTakesNoInput() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* test = main.TestPage();

    Blocker blocker(main.Session());
    ClickTabNoWait(main, CServoMain::kProgramPage);
    QVERIFY(main.Session().InTransaction());
    QVERIFY(main.Gate()->Holding());
    // A transaction that waits shows the busy cursor over the whole window.
    QTRY_VERIFY_WITH_TIMEOUT(main.Gate()->ShowingBusyCursor(), kPatienceMs);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // START and a fixed width on the test page while the program page is
    // being entered: either would leave the adapter in pulse mode.
    Click(test, kStart);
    QTest::keyClick(Control(test, kWidth1800), Qt::Key_Space);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));

    QCOMPARE(main.CurrentPage(), int(CServoMain::kProgramPage));
    QCOMPARE(test->CurrentState(), ServoTest::State::Idle);
    QCOMPARE(Caption(test, kStart), QStringLiteral("START"));
    QVERIFY(!main.Gate()->Holding());
    QVERIFY(!main.Gate()->ShowingBusyCursor());
    QVERIFY(!QGuiApplication::overrideCursor());
    // The program page works: the adapter was not left in pulse mode.
    Click(main.ProgramPage(), kRead);
    QVERIFY(WaitForLink(main.Session()));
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
    QVERIFY(WaitForLink(main.Session()));
    const QString failSafe = Caption(page, kFailSafe);
    const std::uint8_t stored = main.Table()[reg::FailSafe];

    Blocker blocker(main.Session());
    Click(page, kRead);
    // Clicked while the READ waits: held, as the window was busy.
    Click(page, kFailSafe);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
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
    QVERIFY(WaitForLink(main.Session()));
    const ServoTable servo = main.Table();

    Blocker blocker(main.Session());
    Click(page, kRead);
    // An edit of a 16-bit field and RESET while the READ waits.
    auto* punch = Control<QLineEdit>(page, kPunch);
    punch->selectAll();
    QTest::keyClicks(punch, QStringLiteral("9"));
    Click(page, kReset);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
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
    Blocker blocker(main.Session());
    app.Adapter().PullOut();
    if (torque) {
        Click(page, kTorque);
    } else {
        auto* slider = Control<QSlider>(page, kGoalSlider);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_PageUp);
    }
    QVERIFY(main.Session().Busy(torque ? QStringLiteral("torque") : QStringLiteral("goal")));
    ClickTabNoWait(main, CServoMain::kTestPage);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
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

// Finding: a cable pulled for 0.2 s between two looks went unnoticed (the
// adapter was listed again at each look); the status line said "adapter
// connected", the adapter powered up with its output off, and the servo
// stayed undriven until the user happened to click. The look asks the
// opened handle, sends nothing, and sets the adapter back as the windows
// left it.
void SessionTest::aQuickReplugIsSeenAndSetBack_data() {
    QTest::addColumn<bool>("programPage");
    QTest::addColumn<QString>("news");
    QTest::newRow("test signal") << false
                                 << QStringLiteral("adapter connected again: signal restored");
    QTest::newRow("bus") << true << QStringLiteral("adapter connected again: bus restored");
}

void SessionTest::aQuickReplugIsSeenAndSetBack() {
    QFETCH(bool, programPage);
    QFETCH(QString, news);
    sim::SimOptions options;
    options.replugMs = 200;
    MessageRecorder messages;
    SimApp app(options);
    app.ClickLauncher(programPage ? kProgramModeButton : kTestModeButton);
    CServoMain& main = app.Main();
    if (!programPage) {
        Click(main.TestPage(), kWidth1800);
        QVERIFY(WaitForLink(main.Session()));
    }
    QTRY_COMPARE(main.AdapterStatus()->text(), QStringLiteral("adapter connected"));

    // Out and back in between two looks, with no click.
    app.Adapter().PullOut();
    app.Adapter().Clock().Skip(std::chrono::milliseconds(200));
    app.Adapter().ClearLog();
    QTRY_COMPARE_WITH_TIMEOUT(main.AdapterStatus()->text(), news, kPatienceMs);
    const auto pulse = app.Adapter().Pulse();
    QCOMPARE(pulse.pulseMode, !programPage);
    if (!programPage) {
        QVERIFY(pulse.outputOn);
        QCOMPARE(pulse.width, 1800);
    }
    // Nothing but the adapter's own settings went out: no exchange with the
    // servo was needed to learn of the replug.
    SimLink reference;
    QVERIFY(RestoreAdapter(*reference.link, main.Session().State()).Ok());
    QCOMPARE(app.Adapter().Received(), reference.sim->Received());
    QVERIFY(messages.Texts().isEmpty());

    // News gives way to the plain state at the next page change or action.
    if (programPage) {
        Click(main.ProgramPage(), kRead);
        QVERIFY(WaitForLink(main.Session()));
    } else {
        app.ClickTab(CServoMain::kProgramPage);
    }
    QCOMPARE(main.AdapterStatus()->text(), QStringLiteral("adapter connected"));
}

// Finding: with the cable out, Step made a device-list scan for every width
// it queued, about 99 a second; on Windows each is a full HID enumeration.
void SessionTest::whileAwayTheAdapterIsSearchedForOnceASecond() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* page = main.TestPage();
    page->findChild<QTimer*>(QStringLiteral("patternTimer"))->blockSignals(true);
    Click(page, kStep);
    Click(page, kStart);
    app.Adapter().PullOut();
    const int before = app.OpenCalls();
    QElapsedTimer elapsed;
    elapsed.start();
    // Two hundred widths, each its own job, as fast as the link takes them.
    for (int i = 0; i < 200; ++i) {
        page->OnTimerTick();
        QVERIFY(WaitForLink(main.Session()));
    }
    const int searches = app.OpenCalls() - before;
    const auto allowed = elapsed.elapsed() / ui::AdapterSession::kSearchInterval.count() + 2;
    QVERIFY2(
        searches >= 1 && searches <= allowed,
        qPrintable(QStringLiteral("%1 searches in %2 ms").arg(searches).arg(elapsed.elapsed())));
    Click(page, kStart);
    QVERIFY(WaitForLink(main.Session()));
}

// Finding: the box of Cycle SET held every later job until OK: a running
// Sweep sent no width for as long as the box was open while its label went
// on moving. The box now holds clicks only.
void SessionTest::aBoxLeavesTheSweepRunning() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    ServoTest* page = main.TestPage();
    auto* sweepTime = Control<QLineEdit>(page, kSweepTime);
    sweepTime->setText(QStringLiteral("200"));
    Click(page, kStart);
    QCOMPARE(page->CurrentState(), ServoTest::State::Running);

    auto* label = Control<QLabel>(page, kWidthLabel);
    auto adapterWidth = [&] { return QStringLiteral("%1us").arg(app.Adapter().Pulse().width); };
    // Each width the label shows while the box is open reaches the adapter:
    // at least three turns of the sweep, each one sent.
    int sentDuringBox = 0;
    bool agreed = true;
    messages.OnMessage([&](const ui::MessageRequest& box) {
        if (!box.text.startsWith(QStringLiteral("Cycle:"))) return;
        const std::size_t before = app.Adapter().WidthHistory().size();
        QString last = label->text();
        (void)QTest::qWaitFor(
            [&] {
                sentDuringBox = static_cast<int>(app.Adapter().WidthHistory().size() - before);
                if (label->text() != last) {
                    last = label->text();
                    // The label moved: the adapter follows within a job.
                    agreed =
                        agreed && QTest::qWaitFor([&] { return adapterWidth() == label->text(); },
                                                  kPatienceMs);
                }
                return sentDuringBox >= 3;
            },
            kPatienceMs);
    });
    Click(page, kCycleSet);
    QTRY_VERIFY_WITH_TIMEOUT(!messages.Texts().isEmpty(), kPatienceMs);
    QVERIFY2(sentDuringBox >= 3, "the sweep sent nothing while the box was open");
    QVERIFY2(agreed, "the label showed a width the adapter never got");
    Click(page, kStart);
    QVERIFY(WaitForLink(main.Session()));
}

// Finding: text committed by an input method into an edit during a slow
// WRITE was taken: the edit showed it while the table kept the old value,
// so the next WRITE sent the old one. Drops likewise.
void SessionTest::textFromAnInputMethodOrADropIsHeld_data() {
    QTest::addColumn<bool>("drop");  // else an input method's commit
    QTest::newRow("input method") << false;
    QTest::newRow("drop") << true;
}

void SessionTest::textFromAnInputMethodOrADropIsHeld() {
    QFETCH(bool, drop);
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kProgramModeButton);
    CServoMain& main = app.Main();
    ServoPG* page = main.ProgramPage();
    auto* punch = Control<QLineEdit>(page, kPunch);
    const QString before = punch->text();

    Blocker blocker(main.Session());
    Click(page, kWrite);
    if (drop) {
        QMimeData data;
        data.setText(QStringLiteral("77"));
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(punch, &enter);
        QDropEvent dropped(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(punch, &dropped);
    } else {
        punch->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("77"));
        QCoreApplication::sendEvent(punch, &commit);
    }
    QCOMPARE(punch->text(), before);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
    QCOMPARE(punch->text(), before);
    QCOMPARE(QString::number(main.Table().Get16(reg::Punch)), before);
}

// Finding: the busy cursor was set on the window, so edits and the log kept
// their I-beam, and it flickered for every click answered in a millisecond.
void SessionTest::theBusyCursorWaitsAndCoversTheWholeWindow() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kProgramModeButton);
    CServoMain& main = app.Main();
    Blocker blocker(main.Session());
    Click(main.ProgramPage(), kRead);
    QVERIFY(main.Gate()->Holding());
    QVERIFY2(!main.Gate()->ShowingBusyCursor(), "not at the click itself");
    QTRY_VERIFY_WITH_TIMEOUT(main.Gate()->ShowingBusyCursor(), kPatienceMs);
    // The application's cursor: it covers the edits, whose own would not.
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
    QVERIFY(!main.Gate()->ShowingBusyCursor());
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Finding: START kept its caption while a cycle started on a slow link, and
// a second click then meant STOP.
void SessionTest::startSaysStopAtTheClick() {
    MessageRecorder messages;
    SimApp app({}, true);
    app.ClickLauncher(kTestModeButton);
    app.ClickTab(CServoMain::kPositionPage);
    CServoMain& main = app.Main();
    CRobotDlg* page = main.PositionPage();
    Click(page, kCycleCheck);
    Blocker blocker(main.Session());
    Click(page, kPositionStart);
    QCOMPARE(Caption(page, kPositionStart), QStringLiteral("STOP"));
    Click(page, kPositionStart);
    QCOMPARE(Caption(page, kPositionStart), QStringLiteral("START"));
    QCOMPARE(page->CurrentState(), CRobotDlg::State::Idle);
    blocker.Release();
    QVERIFY(WaitForLink(main.Session()));
    QCOMPARE(Caption(page, kPositionStart), QStringLiteral("START"));
    QVERIFY(!page->CycleActive());
    QVERIFY(messages.Texts().isEmpty());
}

// Finding: one notch of the wheel over the tab strip changed the page and
// identified the servo.
void SessionTest::theWheelOverTheTabsChangesNothing() {
    MessageRecorder messages;
    SimApp app({}, true);
    app.ClickLauncher(kTestModeButton);
    CServoMain& main = app.Main();
    QVERIFY(WaitForLink(main.Session()));
    app.Adapter().ClearLog();
    QTabBar* bar = main.TabBar();
    const QPoint at = bar->tabRect(0).center();
    for (const int delta : {-120, 120, -120}) {
        QWheelEvent wheel(at, bar->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(bar, &wheel);
    }
    QVERIFY(WaitForLink(main.Session()));
    QCOMPARE(main.CurrentPage(), int(CServoMain::kTestPage));
    QCOMPARE(bar->currentIndex(), 0);
    QVERIFY(app.Adapter().Received().empty());
}

QTEST_MAIN(SessionTest)
#include "session_test.moc"
