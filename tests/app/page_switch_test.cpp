// The main window: its tabs and pages, and what a tab change sends, shows
// and sizes, with and without a servo, including the position page's index.

#include <QAbstractButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "pages/robot_dlg.h"
#include "pages/servo_test.h"
#include "support/hex.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "ui/control_id.h"

using namespace quandor;
using namespace quandor::testing;

// Runs the main window against a simulated adapter and compares the recorded traffic, message
// boxes, visible pages and window sizes with expected values. Each test builds its own SimApp, so
// no link or window state passes from one to the next. The tests that switch tabs first enter the
// test mode through the launcher and then clear the adapter's log, so that only the click under
// test is compared. Packets and SimOptions are declared as metatypes because the data rows carry
// them through QVariant.
Q_DECLARE_METATYPE(quandor::testing::Packets)
Q_DECLARE_METATYPE(quandor::sim::SimOptions)

namespace {

constexpr int kTestModeButton = 1003;
constexpr int kTorqueButton = 1111;
constexpr int kCycleCheck = 1114;

const Packets kBusMode = FindServo();

// The servo found and taken for the program page (mode 0) or the position
// page (mode 1, goal 511 in the servo's low-byte-first order).
Packets Identify(int mode) {
    // Any mode other than 1 yields the program page's sequence.
    return mode == 1 ? IdentifyPosition() : IdentifyProgram();
}

// The test page entered from a tab: the servo handed back to pulse control
// when it answers, then the test signal resumed.
Packets Restore(bool servo) {
    // The order matters to the comparison: the servo search or hand-back comes first, the signal
    // after it. Without a servo only the search precedes the signal, as the test page can be
    // entered without one.
    return (servo ? GiveBackToPulse() : FindServo()) + ResumeSignal();
}

// The default version is accepted by both servo pages; 0x11 is the one the rows use to provoke the
// upgrade message.
sim::SimOptions Options(bool servo, std::uint8_t version = 0x14) {
    sim::SimOptions o;
    o.servoPresent = servo;
    o.version = version;
    return o;
}

}  // namespace

class PageSwitchTest : public QObject {
    Q_OBJECT
private slots:
    void tabsAndPages_data();
    void tabsAndPages();
    void tabChange_data();
    void tabChange();
    void switchingHeldOff();
    void closeBoxEndsTheProgram();
};

void PageSwitchTest::tabsAndPages_data() {
    QTest::addColumn<bool>("positionTab");
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("as shipped") << false << QStringList{"TEST", "PROGRAM"};
    QTest::newRow("--position-tab") << true << QStringList{"TEST", "PROGRAM", "POSITION"};
}

void PageSwitchTest::tabsAndPages() {
    QFETCH(bool, positionTab);
    SimApp app({}, positionTab);
    CServoMain& main = app.Main();

    QStringList tabs;
    for (int i = 0; i < main.TabBar()->count(); ++i) tabs << main.TabBar()->tabText(i);
    QTEST(tabs, "tabs");

    // Three page windows, children of the strip under the tab buttons, all
    // hidden until a mode is entered.
    QCOMPARE(ui::FindControl(&main, 1010), main.TabStrip());
    // Runs over the pages, not the tabs: the position page exists even in the row where its tab is
    // not offered.
    for (int i = 0; i < CServoMain::kPageCount; ++i) {
        QWidget* page = main.Page(i);
        QVERIFY(page);
        QCOMPARE(page->parentWidget(), main.TabStrip());
        QVERIFY(!page->isWindow());
        QCOMPARE(page->pos(), QPoint(0, CServoMain::kTabHeight));
        // The main window itself is still hidden here, so isVisible() would be false for any page.
        // isVisibleTo() tells whether the page would show once the window does.
        QVERIFY(!page->isVisibleTo(&main));
    }
    QCOMPARE(main.Page(0), static_cast<QWidget*>(main.TestPage()));
    QCOMPARE(main.Page(2), static_cast<QWidget*>(main.PositionPage()));
}

void PageSwitchTest::tabChange_data() {
    QTest::addColumn<sim::SimOptions>("options");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<Packets>("packets");
    QTest::addColumn<QStringList>("messages");
    // Differs from "to" when the servo page is refused and the window falls back to TEST.
    QTest::addColumn<int>("landsOn");

    const QStringList none;
    const QStringList noServo{"No Find Servo!"};

    QTest::newRow("TEST to PROGRAM") << Options(true) << 0 << 1 << Identify(0) << none << 1;
    QTest::newRow("TEST to PROGRAM, no servo: back to TEST")
        << Options(false) << 0 << 1 << FindNoServo() + Restore(false) << noServo << 0;
    // This servo answers, so the exchange stops after the version read and the way back includes
    // the hand-back to pulse control, unlike the row without a servo.
    QTest::newRow("TEST to PROGRAM, firmware V1.1: back to TEST")
        << Options(true, 0x11) << 0 << 1 << kBusMode + Packets{Read(1, 0, 3)} + Restore(true)
        << QStringList{"please upgrade to V1.2 or above"} << 0;
    QTest::newRow("PROGRAM to TEST") << Options(true) << 1 << 0 << Restore(true) << none << 0;
    QTest::newRow("TEST to POSITION") << Options(true) << 0 << 2 << Identify(1) << none << 2;
    QTest::newRow("TEST to POSITION, no servo: back to TEST")
        << Options(false) << 0 << 2 << FindNoServo() + Restore(false) << noServo << 0;
    QTest::newRow("POSITION to TEST") << Options(true) << 2 << 0 << Restore(true) << none << 0;
    // Between the two servo pages there is no hand-back to pulse control and no test signal, just
    // the new page's identification.
    QTest::newRow("POSITION to PROGRAM") << Options(true) << 2 << 1 << Identify(0) << none << 1;
    QTest::newRow("PROGRAM to POSITION") << Options(true) << 1 << 2 << Identify(1) << none << 2;
}

void PageSwitchTest::tabChange() {
    QFETCH(sim::SimOptions, options);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(Packets, packets);
    QFETCH(int, landsOn);

    MessageRecorder messages;
    // The position tab is on for every row, since index 2 must be clickable.
    SimApp app(options, true);
    CServoMain& main = app.Main();
    app.ClickLauncher(kTestModeButton);
    // A start page other than TEST is reached by a tab click of its own, so such a row needs a
    // servo that identifies.
    if (from != 0) app.ClickTab(from);
    QCOMPARE(main.CurrentPage(), from);

    // A run on the position page, to see that leaving it ends the run.
    auto* torque = ui::Control<QAbstractButton>(main.PositionPage(), kTorqueButton);
    auto* cycle = ui::FindControl(main.PositionPage(), kCycleCheck);
    QVERIFY(torque && cycle);
    // Only the controls are set; no run is started, so no polling or cycle traffic mixes with the
    // expected packets. Both values are the opposite of what leaving the page sets.
    torque->setText(QStringLiteral("OFF"));
    cycle->setEnabled(false);

    app.Adapter().ClearLog();
    messages.Clear();
    app.ClickTab(to);

    QCOMPARE(Hex(app.Adapter().Received()), Hex(packets));
    QTEST(messages.Texts(), "messages");
    QCOMPARE(main.CurrentPage(), landsOn);
    // The click has already moved the tab bar, so a refused page must move it back: TEST to
    // PROGRAM without a servo ends at index 0, not 1.
    QCOMPARE(main.TabBar()->currentIndex(), landsOn);
    for (int i = 0; i < CServoMain::kPageCount; ++i)
        QCOMPARE(main.Page(i)->isVisible(), i == landsOn);

    QWidget* page = main.Page(landsOn);
    const int extra = landsOn == CServoMain::kTestPage ? CServoMain::kTestPageHeightMargin
                                                       : CServoMain::kPageHeightMargin;
    QCOMPARE(main.TabStrip()->size(),
             QSize(page->width(), page->height() + CServoMain::kTabHeight));
    QCOMPARE(main.size(),
             QSize(page->width() + CServoMain::kPageWidthMargin, page->height() + extra));

    // Only leaving the position page resets its controls. From 2 to 0 they read "ON" and enabled;
    // from 0 to 2 they keep "OFF" and disabled, so entering does not touch them.
    const bool leftPosition = from == CServoMain::kPositionPage;
    QCOMPARE(torque->text(), QString::fromLatin1(leftPosition ? "ON" : "OFF"));
    QCOMPARE(cycle->isEnabled(), leftPosition);
}

void PageSwitchTest::switchingHeldOff() {
    SimApp app;
    CServoMain& main = app.Main();
    app.ClickLauncher(kTestModeButton);
    app.Adapter().ClearLog();

    main.SetPageSwitchingEnabled(false);
    app.ClickTab(1);
    QCOMPARE(main.CurrentPage(), 0);
    QCOMPARE(main.TabBar()->currentIndex(), 0);
    QVERIFY(app.Adapter().Received().empty());

    // The same click now goes through, which shows that the hold alone stopped the first one.
    main.SetPageSwitchingEnabled(true);
    app.ClickTab(1);
    QCOMPARE(main.CurrentPage(), 1);
    QCOMPARE(Hex(app.Adapter().Received()), Hex(Identify(0)));
}

void PageSwitchTest::closeBoxEndsTheProgram() {
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    // Queued so that it runs inside exec(): an exit requested before the loop starts would have no
    // effect.
    QTimer::singleShot(0, [&] { app.Main().close(); });
    // Context object of the timer below: its destruction on return cancels the timeout. A result
    // of 99 means that closing did not end the loop in time.
    const QObject deadline;
    QTimer::singleShot(quandor::testing::kPatienceMs, &deadline,
                       [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // The window stays in place until the process ends.
    QVERIFY(app.Main().isVisible());
}

QTEST_MAIN(PageSwitchTest)
#include "page_switch_test.moc"
