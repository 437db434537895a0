// Start-up and the launcher: what is up at the start, the mode buttons with
// and without an adapter or a servo, the keys that must not close anything,
// and "Exit".

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "pages/servo_pg.h"
#include "pages/servo_test.h"
#include "support/hex.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "ui/control_id.h"
#include "ui/dialog_units.h"
#include "ui/resources.h"

using namespace quandor;
using namespace quandor::testing;

namespace {

constexpr int kTestModeButton = 1003;
constexpr int kProgramModeButton = 1004;
constexpr int kExitButton = 1006;

sim::SimOptions Options(bool adapter, bool servo, std::uint8_t version = 0x14) {
    sim::SimOptions o;
    o.adapterPresent = adapter;
    o.servoPresent = servo;
    o.version = version;
    return o;
}

QSize WindowFor(const QWidget* page, int extra) {
    return QSize(page->width() + CServoMain::kPageWidthMargin, page->height() + extra);
}

// Runs the program's own event loop until something ends it; 99 when nothing
// did in time.
int RunEventLoop(const std::function<void()>& action) {
    QTimer::singleShot(0, action);
    // Gone with this call, so that it cannot end a later test's loop.
    const QObject deadline;
    QTimer::singleShot(quandor::testing::kPatienceMs, &deadline,
                       [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec();
}

}  // namespace

class LauncherTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheLauncherOnly();
    void picturesAreEmbedded_data();
    void picturesAreEmbedded();
    void launcherLooksLikeItsTemplate_data();
    void launcherLooksLikeItsTemplate();
    void noAdapterChangesNothing_data();
    void noAdapterChangesNothing();
    void programModeRefusedThenTestMode_data();
    void programModeRefusedThenTestMode();
    void testModeResumesTheSignal();
    void theSearchRunsOffTheWindowAndASecondClickWaits();
    void programModeIdentifiesTheServo();
    void keysCloseNothing_data();
    void keysCloseNothing();
    void exitEndsTheProgram();
};

void LauncherTest::startsWithTheLauncherOnly() {
    SimApp app;
    QVERIFY(app.Launcher().isVisible());
    QVERIFY(!app.Main().isVisible());
    QCOMPARE(app.OpenCalls(), 0);  // the adapter is searched for only when a mode is picked
    QVERIFY(app.Adapter().Received().empty());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(app.Launcher().pos(), screen.topLeft());
    QCOMPARE(app.Main().pos(), screen.topLeft());
    QCOMPARE(app.Main().windowTitle(), QStringLiteral("KORVANE PROGRAMMER"));
    QVERIFY(!app.Launcher().windowIcon().isNull());
    QVERIFY(!app.Main().windowIcon().isNull());
}

void LauncherTest::picturesAreEmbedded_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("bitmap 136") << kBitmap136 << QSize(600, 405);
    QTest::newRow("bitmap 137") << kBitmap137 << QSize(257, 216);
    QTest::newRow("icon 138") << kIcon138 << QSize(32, 32);
}

void LauncherTest::picturesAreEmbedded() {
    QFETCH(QString, path);
    // The resources live in a static library; the windows register them.
    SimApp app;
    QTEST(QPixmap(path).size(), "size");
}

void LauncherTest::launcherLooksLikeItsTemplate_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("units");
    QTest::newRow("1003") << kTestModeButton << "1.TEST MODE" << QRect(130, 169, 62, 16);
    QTest::newRow("1004") << kProgramModeButton << "2.PROGRAM MODE" << QRect(192, 169, 73, 16);
    QTest::newRow("1006") << kExitButton << "Exit" << QRect(286, 169, 42, 16);
}

void LauncherTest::launcherLooksLikeItsTemplate() {
    QFETCH(int, id);
    QFETCH(QRect, units);
    SimApp app;
    CQuandorDlg& launcher = app.Launcher();
    // A frameless window of its own, with its own taskbar button.
    QVERIFY(launcher.isWindow());
    QVERIFY(launcher.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(launcher.windowType(), Qt::Window);
    QCOMPARE(launcher.size(),
             ui::DialogUnitsToPixels(QRect(0, 0, 343, 200), launcher.font()).size());

    auto* button = ui::Control<QAbstractButton>(&launcher, id);
    QVERIFY(button);
    QTEST(button->text(), "text");
    QCOMPARE(button->geometry(), ui::DialogUnitsToPixels(units, launcher.font()));
}

void LauncherTest::noAdapterChangesNothing_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("1.TEST MODE") << kTestModeButton;
    QTest::newRow("2.PROGRAM MODE") << kProgramModeButton;
}

void LauncherTest::noAdapterChangesNothing() {
    QFETCH(int, button);
    MessageRecorder messages;
    SimApp app(Options(false, true));

    for (int press = 1; press <= 2; ++press) {
        app.ClickLauncher(button);
        QCOMPARE(messages.Texts().size(), press);
        QCOMPARE(messages.Texts().last(), QStringLiteral("Unable to connect program!"));
        QCOMPARE(messages.Requests().back().owner, &app.Launcher());
        // Every press searches anew.
        QCOMPARE(app.OpenCalls(), press);
    }
    QVERIFY(app.Launcher().isVisible());
    QVERIFY(!app.Main().isVisible());
    QVERIFY(!app.Main().Link()->IsConnected());
    QVERIFY(app.Adapter().Received().empty());
}

void LauncherTest::programModeRefusedThenTestMode_data() {
    QTest::addColumn<std::uint8_t>("version");
    QTest::addColumn<bool>("servo");
    QTest::addColumn<QString>("message");
    QTest::newRow("no servo") << std::uint8_t{0x14} << false << "No Find Servo!";
    QTest::newRow("firmware V1.1")
        << std::uint8_t{0x11} << true << "please upgrade to V1.2 or above";
}

void LauncherTest::programModeRefusedThenTestMode() {
    QFETCH(std::uint8_t, version);
    QFETCH(bool, servo);
    QFETCH(QString, message);
    MessageRecorder messages;
    SimApp app(Options(true, servo, version));

    app.ClickLauncher(kProgramModeButton);
    QCOMPARE(messages.Texts(), QStringList{message});
    QVERIFY(app.Launcher().isVisible());
    QVERIFY(!app.Main().isVisible());

    // The adapter stays connected: the test mode needs no second search and
    // no servo.
    app.ClickLauncher(kTestModeButton);
    QCOMPARE(app.OpenCalls(), 1);
    QCOMPARE(messages.Texts().size(), 1);
    QVERIFY(!app.Launcher().isVisible());
    QVERIFY(app.Main().isVisible());
    QCOMPARE(app.Main().CurrentPage(), int(CServoMain::kTestPage));
    QCOMPARE(app.Main().TabBar()->currentIndex(), 0);
    QVERIFY(app.Main().TestPage()->isVisible());
}

void LauncherTest::testModeResumesTheSignal() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);

    QCOMPARE(Hex(app.Adapter().Received()), Hex(ResumeSignal(1500, 20000, 0)));
    QVERIFY(app.Adapter().Pulse().outputOn);
    QVERIFY(messages.Texts().isEmpty());

    CServoMain& main = app.Main();
    const QWidget* test = main.TestPage();
    QVERIFY(main.isVisible());
    QVERIFY(!app.Launcher().isVisible());
    QCOMPARE(main.TabBar()->currentIndex(), 0);
    QVERIFY(test->isVisible());
    QVERIFY(!main.ProgramPage()->isVisible());
    QVERIFY(!main.Page(CServoMain::kPositionPage)->isVisible());
    QCOMPARE(main.TabStrip()->size(), QSize(test->width(), test->height() + 25));
    QCOMPARE(main.size(), WindowFor(test, CServoMain::kTestPageHeightMargin));
    QCOMPARE(main.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
}

// The adapter is looked for on the link worker, like every other use of the
// link: the click returns before the search is done, and a click meanwhile
// does not start a second search or a second mode.
void LauncherTest::theSearchRunsOffTheWindowAndASecondClickWaits() {
    MessageRecorder messages;
    SimApp app;
    auto* test = ui::Control<QAbstractButton>(&app.Launcher(), kTestModeButton);
    auto* program = ui::Control<QAbstractButton>(&app.Launcher(), kProgramModeButton);
    test->click();
    test->click();
    program->click();
    QVERIFY(WaitForLink(app.Main().Session()));
    QCOMPARE(app.OpenCalls(), 1);
    QVERIFY(app.OpenThread() != std::thread::id());
    QVERIFY(app.OpenThread() != std::this_thread::get_id());
    // The test mode alone went ahead: the signal resumed once, no servo
    // looked for.
    QCOMPARE(Hex(app.Adapter().Received()), Hex(ResumeSignal(1500, 20000, 0)));
    QVERIFY(messages.Texts().isEmpty());
    QVERIFY(!app.Launcher().isVisible());
    QCOMPARE(app.Main().CurrentPage(), int(CServoMain::kTestPage));
    QCOMPARE(app.Main().AdapterStatus()->text(), QStringLiteral("adapter connected"));
}

void LauncherTest::programModeIdentifiesTheServo() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kProgramModeButton);

    QCOMPARE(Hex(app.Adapter().Received()), Hex(IdentifyProgram()));
    QVERIFY(messages.Texts().isEmpty());

    CServoMain& main = app.Main();
    QVERIFY(main.isVisible());
    QVERIFY(!app.Launcher().isVisible());
    QCOMPARE(main.CurrentPage(), int(CServoMain::kProgramPage));
    QCOMPARE(main.TabBar()->currentIndex(), 1);
    QVERIFY(main.ProgramPage()->isVisible());
    QVERIFY(!main.TestPage()->isVisible());
    QCOMPARE(main.size(), WindowFor(main.ProgramPage(), CServoMain::kPageHeightMargin));
}

void LauncherTest::keysCloseNothing_data() {
    QTest::addColumn<bool>("onMain");
    QTest::addColumn<int>("key");
    // Enter on the launcher presses the focused button, as every control
    // there is one (keyboard_test).
    QTest::newRow("launcher, Esc") << false << int(Qt::Key_Escape);
    QTest::newRow("main window, Enter") << true << int(Qt::Key_Return);
    QTest::newRow("main window, Esc") << true << int(Qt::Key_Escape);
}

void LauncherTest::keysCloseNothing() {
    QFETCH(bool, onMain);
    QFETCH(int, key);
    MessageRecorder messages;
    SimApp app;
    if (onMain) app.ClickLauncher(kTestModeButton);
    app.Adapter().ClearLog();

    QWidget* window = onMain ? static_cast<QWidget*>(&app.Main()) : &app.Launcher();
    // The key goes to the window itself and to the control that would have
    // the focus: on the launcher, the first mode button.
    QWidget* focus = onMain ? static_cast<QWidget*>(app.Main().TabBar())
                            : ui::FindControl(&app.Launcher(), kTestModeButton);
    // Another window on the same desktop can take the activation back at any
    // moment: ask again until the focus is there.
    const auto focused = [&] {
        if (!window->isActiveWindow()) window->activateWindow();
        focus->setFocus();
        return focus->hasFocus();
    };
    QTRY_VERIFY_WITH_TIMEOUT(focused(), quandor::testing::kPatienceMs);
    QTest::keyClick(window, Qt::Key(key));
    QTest::keyClick(focus, Qt::Key(key));

    QVERIFY(window->isVisible());
    QCOMPARE(app.Launcher().isVisible(), !onMain);
    QCOMPARE(app.Main().isVisible(), onMain);
    QVERIFY(messages.Texts().isEmpty());
    QVERIFY(app.Adapter().Received().empty());
    QCOMPARE(app.OpenCalls(), onMain ? 1 : 0);
}

void LauncherTest::exitEndsTheProgram() {
    SimApp app;
    const int code = RunEventLoop([&] { app.ClickLauncher(kExitButton); });
    QCOMPARE(code, 0);
    QVERIFY(app.Adapter().Received().empty());
}

QTEST_MAIN(LauncherTest)
#include "launcher_test.moc"
