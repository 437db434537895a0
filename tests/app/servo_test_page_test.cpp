// The test page on a simulated adapter: what its buttons, edits, scroll bar
// and timer ticks put on the wire, and what they tell the user.

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>
#include <optional>

#include "link/instructions.h"
#include "pages/servo_test.h"
#include "support/hex.h"
#include "support/link_wait.h"
#include "support/page_session.h"
#include "support/patience.h"
#include "support/sim_link.h"
#include "ui/control_id.h"
#include "ui/message.h"

using namespace quandor;

namespace {

// Control IDs of the page.
enum : int {
    kScroll = 1020,
    kWidthLabel = 1024,
    kWidth900 = 1014,
    kWidth2100 = 1018,
    kSweep = 1025,
    kStep = 1026,
    kSweepTime = 1102,
    kStepSize = 1101,
    // One button for both directions: it reads START when idle and STOP while a pattern runs, and
    // a second click stops the run.
    kStart = 1027,
    kCycle = 1039,
    kAdjust = 1034,
    kCycleSet = 1037,
    kMin = 1036,
    kMax = 1035,
    kSignalSet = 1138,
    // The caption names what the next click does: OFF while the output is on, ON while it is held
    // off.
    kFailSafe = 1030,
    kAbout = 1137,
    kProgress = 1121,
    kOpen = 1122,
    kWrite = 1123,
};
// In ascending width, 900 to 2100. The "enabled" column of signalSet and the widths expected by
// fixedWidthButtonsSend depend on this order.
const int kFixedWidthIds[] = {1014, 1015, 1016, 1017, 1018};

// Expected reports are built as the same hex text that Rig::Sent returns, so a failed comparison
// prints readable bytes.
QString Width(int us) {
    return testing::Hex(testing::PulseWidth(static_cast<std::uint16_t>(us)));
}
QString Period(int us) {
    return testing::Hex(testing::PulsePeriod(static_cast<std::uint16_t>(us)));
}
// Takes the byte as it goes out, not the signed value: -5 us is passed as 0xFB, since 256 - 5 =
// 251.
QString Adjust(int byte) {
    return testing::Hex(testing::PulseAdjust(static_cast<std::uint8_t>(byte)));
}
QString Adapter(int instr) {
    return testing::Hex(testing::AdapterCommand(static_cast<std::uint8_t>(instr)));
}

// One page on its own simulated adapter, with the message boxes recorded.
class Rig {
public:
    // The page is bound to the session, the link and the table while it is being built, so those
    // three must be declared before it. The message handler writes into messages, the last member,
    // and is therefore installed only in the body.
    explicit Rig(sim::SimOptions options = {})
        : sl(std::move(options)), page(testing::Bound(session, sl.link.get(), &table)) {
        ui::SetMessageHandler([this](const ui::MessageRequest& m) { messages.push_back(m); });
        page.Create(nullptr);
        page.show();
        // The tests tick the patterns by hand; waiting for the link must not
        // let the window timer add ticks of its own.
        page.findChild<QTimer*>(QStringLiteral("patternTimer"))->blockSignals(true);
        // Whatever creating and showing the page has sent is dropped here, so a test sees only
        // what its own steps cause.
        sl.sim->ClearLog();
    }
    // The session is shut down while the page, table and simulated link still exist. The handler
    // captures this, so it has to be removed before the rig is gone, or a later message would
    // write into a dead object.
    ~Rig() {
        session.Shutdown();
        ui::SetMessageHandler({});
    }

    // A missing control ends the whole test program through qFatal, so callers use the result
    // without a null check.
    template <class T = QWidget>
    T* Get(int id) {
        T* w = ui::Control<T>(&page, id);
        if (!w) qFatal("control %d missing", id);
        return w;
    }
    // click() does nothing on a disabled button, so a test that clicks one sees no effect rather
    // than an error.
    void Click(int id) { Get<QAbstractButton>(id)->click(); }
    // setText replaces the text in one go and is not held back by a validator as typed keys are,
    // which lets tests put in values the user could not type. A maximum length still cuts it.
    void Type(int id, const QString& text) { Get<QLineEdit>(id)->setText(text); }
    // A click returns once its exchanges are queued; what reached the
    // adapter is looked at once they have run.
    void Settle() const {
        // An exchange that never ends stops the program here; otherwise later checks would compare
        // an incomplete log.
        if (!testing::WaitForLink(page.Session())) qFatal("the page's exchanges did not end");
    }

    // Every report the adapter has received since the last Clear, oldest first. Waiting comes
    // first, because a queued exchange would otherwise be missing from the list.
    QStringList Sent() const {
        Settle();
        QStringList out;
        for (const auto& p : sl.sim->Received()) out << testing::Hex(p);
        return out;
    }
    // Only the pulse widths, in the order they arrived, for tests that care about the pattern and
    // not about the reports that carry it.
    QList<int> Widths() const {
        Settle();
        QList<int> out;
        for (auto w : sl.sim->WidthHistory()) out << w;
        return out;
    }
    QStringList Texts() const {
        Settle();
        QStringList out;
        for (const auto& m : messages) out << m.text;
        return out;
    }
    // Settling before the log is emptied matters: an exchange still queued would otherwise land in
    // the fresh log and be taken for a result of the next step.
    void Clear() {
        Settle();
        sl.sim->ClearLog();
        messages.clear();
    }

    // Declaration order is also lifetime order: the link and table are made before the session and
    // page that use them, and are destroyed after them.
    testing::SimLink sl;
    // The servo's registers as the program knows them. Identification fills in the ID and firmware
    // version, and a test may preset a value such as the goal position.
    ServoTable table{};
    ui::AdapterSession session;
    ServoTest page;
    std::vector<ui::MessageRequest> messages;
};

}  // namespace

// Qt Test calls each slot by name and runs a slot once per row of the _data slot that shares its
// name. Each test builds its own Rig, so no page state, log or message carries over from one row
// to the next. The common pattern is to act on the page, then compare the settled wire log, the
// recorded messages and the state of the controls.
class ServoTestPageTest : public QObject {
    Q_OBJECT
private slots:
    void templateHoldsEveryControlUnclipped();
    void editsTakeOnlyWhatTheyShould_data();
    void editsTakeOnlyWhatTheyShould();

    void sweepAlternatesBetweenWindowEnds();
    void stepRampsThroughWindow_data();
    void stepRampsThroughWindow();
    void startChecksLimits_data();
    void startChecksLimits();
    void stopAndModeChangeSwitchEdits();
    void stopFromOutsideGivesControlsBack_data();
    void stopFromOutsideGivesControlsBack();
    void badEditPromptsAndStopsExchange();

    void setPulseClamps_data();
    void setPulseClamps();
    void scrollActions_data();
    void scrollActions();
    void fixedWidthButtonsSend();

    void cycleSet_data();
    void cycleSet();
    void signalSet_data();
    void signalSet();
    void failSafeTestSwitchesOutputAndControls();
    void aboutBox();

    void identifyServo_data();
    void identifyServo();
    void identifyPositionMode();
    void restoreOutput_data();
    void restoreOutput();
    void restoreOutputTakesTheSignalWhenItsTurnComes();
};

// Checks the page as it first appears: kind, place, text and room of each control, then the
// starting states that the other tests take for granted.
void ServoTestPageTest::templateHoldsEveryControlUnclipped() {
    Rig rig;
    // A null text means there is no caption to compare, as for the scroll bar and the progress
    // bar.
    struct Expect {
        int id;
        const char* type;
        const char* text;
    };
    const Expect controls[] = {
        {1020, "QScrollBar", nullptr},   {1024, "QLabel", "1500us"},
        {1014, "QPushButton", "900"},    {1015, "QPushButton", "1200"},
        {1016, "QPushButton", "1500"},   {1017, "QPushButton", "1800"},
        {1018, "QPushButton", "2100"},   {1025, "QRadioButton", "Sweep"},
        {1026, "QRadioButton", "Step"},  {1102, "QLineEdit", "500"},
        {1101, "QLineEdit", "10"},       {1027, "QPushButton", "START"},
        {1039, "QLineEdit", "20000"},    {1034, "QLineEdit", "0"},
        {1037, "QPushButton", "SET"},    {1036, "QLineEdit", "900"},
        {1035, "QLineEdit", "2100"},     {1138, "QPushButton", "SET"},
        {1030, "QPushButton", "OFF"},    {1137, "QPushButton", "About"},
        {1121, "QProgressBar", nullptr}, {1122, "QPushButton", "OPEN"},
        {1123, "QPushButton", "WRITE"},
    };
    // A widget's geometry is given in its parent's coordinates, so comparing it with the page's
    // own rectangle relies on the controls being direct children of the page.
    const QRect pageRect = rig.page.rect();
    for (const auto& c : controls) {
        QWidget* w = rig.Get(c.id);
        // inherits also accepts a derived class, so a specialised progress control still passes as
        // a QProgressBar.
        QVERIFY2(w->inherits(c.type), qPrintable(QString::number(c.id)));
        QVERIFY2(pageRect.contains(w->geometry()), qPrintable(QString::number(c.id)));
        // The text lives in a different property for each kind of control, so each kind is cast
        // and compared separately; a cast that does not fit gives null and skips the check.
        if (c.text && qobject_cast<QAbstractButton*>(w))
            QCOMPARE(qobject_cast<QAbstractButton*>(w)->text(), QString::fromLatin1(c.text));
        if (c.text && qobject_cast<QLineEdit*>(w))
            QCOMPARE(qobject_cast<QLineEdit*>(w)->text(), QString::fromLatin1(c.text));
        if (c.text && qobject_cast<QLabel*>(w))
            QCOMPARE(qobject_cast<QLabel*>(w)->text(), QString::fromLatin1(c.text));
        // Nothing may be cut off in the dialog font: buttons, radios and
        // labels get at least the room their text asks for.
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w))
            QVERIFY2(w->width() >= w->minimumSizeHint().width(),
                     qPrintable(QStringLiteral("%1 is %2 wide, needs %3")
                                    .arg(c.id)
                                    .arg(w->width())
                                    .arg(w->minimumSizeHint().width())));
    }
    // Every group title fits its box, and the four-letter "2100us" the label
    // may show fits too.
    for (QGroupBox* box : rig.page.findChildren<QGroupBox*>())
        QVERIFY2(box->width() >= box->minimumSizeHint().width(), qPrintable(box->title()));
    // 2500 is the largest width SetPulse lets through, so the label now shows "2500us", as many
    // characters as it ever has to hold.
    rig.page.SetPulse(2500);
    auto* label = rig.Get<QLabel>(kWidthLabel);
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));

    // The page starts in Sweep mode, so the step size is off, and WRITE is off because no firmware
    // has been opened. OPEN is available from the start.
    QVERIFY(rig.Get(kStepSize)->isEnabled() == false);
    QVERIFY(rig.Get(kWrite)->isEnabled() == false);
    QVERIFY(rig.Get(kOpen)->isEnabled());
    QVERIFY(rig.Get<QRadioButton>(kSweep)->isChecked());
    // The scroll bar covers the same 900 to 2100 that the MIN and MAX edits show at the start.
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->minimum(), 900);
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->maximum(), 2100);
}

// Refused keys are dropped one at a time and the rest are kept. In "-12a345" the minus and the
// letter fall out, 1234 fills the four places and the 5 no longer fits.
void ServoTestPageTest::editsTakeOnlyWhatTheyShould_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sweep time: digits, 4") << int(kSweepTime) << "-12a345"
                                           << "1234";
    QTest::newRow("step size: digits, 3") << int(kStepSize) << "x9876"
                                          << "987";
    // The spaces are skipped, leaving the digits 3, 5, 0, 0, 0, 0; the sixth is over the length,
    // so 35000 remains.
    QTest::newRow("cycle: digits, 5") << int(kCycle) << "3 500 00"
                                      << "35000";
    // The minus sign takes one of the three places, so "-255" ends as "-25".
    QTest::newRow("adjust: a minus sign, 3") << int(kAdjust) << "-255"
                                             << "-25";
    QTest::newRow("MIN: digits, 4") << int(kMin) << "-400"
                                    << "400";
    QTest::newRow("MAX: digits, 4") << int(kMax) << "25000"
                                    << "2500";
}

void ServoTestPageTest::editsTakeOnlyWhatTheyShould() {
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Rig rig;
    auto* edit = rig.Get<QLineEdit>(id);
    // The step size is disabled in Sweep mode, and a disabled edit takes no keys.
    edit->setEnabled(true);
    // Without this the keys would be added to the default text, and the length limit would cut
    // them off too early.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
}

// START itself sends the low end of the window; each tick then sends the opposite end. Four ticks
// therefore make five widths.
void ServoTestPageTest::sweepAlternatesBetweenWindowEnds() {
    Rig rig;
    rig.Click(kStart);
    QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("STOP"));
    // Each tick's width goes out before the next tick, as the window timer
    // paces them; ticks faster than the link are the backlog test's.
    for (int i = 0; i < 4; ++i) {
        rig.Settle();
        rig.page.OnTimerTick();
    }
    QCOMPARE(rig.Widths(), (QList<int>{900, 2100, 900, 2100, 900}));
    // While the pattern runs, neither the mode nor its figures can be changed, in whichever mode
    // it was started.
    for (int id : {kSweep, kStep, kSweepTime, kStepSize}) QVERIFY(!rig.Get(id)->isEnabled());
    QVERIFY(rig.messages.empty());
}

// Each row lists three pieces of the expected ramp: its first widths, the four from two before MAX
// to one after it, and the three around the return to MIN.
void ServoTestPageTest::stepRampsThroughWindow_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QList<int>>("head");
    QTest::addColumn<QList<int>>("aroundTop");
    QTest::addColumn<QList<int>>("aroundBottom");
    // 1200 divides evenly by 30, so the ramp meets both ends exactly after 40 steps and nothing is
    // cut short.
    QTest::newRow("step 30") << 30 << "900"
                             << "2100" << QList<int>{900, 930, 960}
                             << QList<int>{2040, 2070, 2100, 2070} << QList<int>{930, 900, 930};
    // 171 steps of 7 reach 2097. The next would be 2104, so it is held at 2100 and the way down
    // starts from there with 2093. Going down, 903 would be followed by 896, which is held at 900.
    QTest::newRow("step 7 overshoots")
        << 7 << "900"
        << "2100" << QList<int>{900, 907, 914} << QList<int>{2090, 2097, 2100, 2093}
        << QList<int>{903, 900, 907};
    QTest::newRow("step 1") << 1 << "900"
                            << "2100" << QList<int>{900, 901, 902}
                            << QList<int>{2098, 2099, 2100, 2099} << QList<int>{901, 900, 901};
    // 41 steps of 29 make 1189: upwards the last full step is 2089, downwards it is 911. Both last
    // steps are shortened to the end of the window, and the next step is counted from that end.
    QTest::newRow("step 29 both ends")
        << 29 << "900"
        << "2100" << QList<int>{900, 929, 958} << QList<int>{2060, 2089, 2100, 2071}
        << QList<int>{911, 900, 929};
    // Shows that the ends come from the window that was set, not from fixed numbers: 1180 is
    // followed by 1200 and 1020 by 1000.
    QTest::newRow("narrow window")
        << 30 << "1000"
        << "1200" << QList<int>{1000, 1030, 1060} << QList<int>{1150, 1180, 1200, 1170}
        << QList<int>{1020, 1000, 1030};
}

void ServoTestPageTest::stepRampsThroughWindow() {
    QFETCH(int, step);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QList<int>, head);
    QFETCH(QList<int>, aroundTop);
    QFETCH(QList<int>, aroundBottom);
    Rig rig;
    rig.Type(kMin, min);
    rig.Type(kMax, max);
    // The typed limits become the window only through this SET, so it has to come before START.
    rig.Click(kSignalSet);
    rig.Click(kStep);
    rig.Type(kStepSize, QString::number(step));
    rig.Click(kStart);
    const int span = max.toInt() - min.toInt();
    // Enough ticks for one full trip up and down and at least one more. With step 7 the division
    // gives 171, so there are 346 ticks; each way takes 172, and the width after the bottom needs
    // tick 345. The added 2 makes up for the shortened step that the integer division drops.
    for (int i = 0; i < 2 * (span / step + 2); ++i) {
        rig.Settle();
        rig.page.OnTimerTick();
    }

    const QList<int> widths = rig.Widths();
    QCOMPARE(widths.mid(0, head.size()), head);
    const qsizetype top = widths.indexOf(max.toInt());
    // Makes sure two widths precede the top, so that the slice below does not start at a negative
    // index.
    QVERIFY(top >= 2);
    QCOMPARE(widths.mid(top - 2, 4), aroundTop);
    // The search starts from the top because the very first width is MIN as well and would be
    // found instead.
    const qsizetype bottom = widths.indexOf(min.toInt(), top);
    QVERIFY(bottom > top);
    QCOMPARE(widths.mid(bottom - 1, 3), aroundBottom);
    QVERIFY(rig.messages.empty());
}

// Both ends of each range are allowed: 200 and 2000 pass, 199 and 2001 do not. An empty message
// marks a value that must start the pattern.
void ServoTestPageTest::startChecksLimits_data() {
    QTest::addColumn<bool>("step");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("sweep 199") << false << "199"
                               << "limit:200 to 2000";
    QTest::newRow("sweep 200") << false << "200"
                               << "";
    QTest::newRow("sweep 2000") << false << "2000"
                                << "";
    QTest::newRow("sweep 2001") << false << "2001"
                                << "limit:200 to 2000";
    QTest::newRow("step 0") << true << "0"
                            << "limit:1 to 30";
    QTest::newRow("step 1") << true << "1"
                            << "";
    QTest::newRow("step 30") << true << "30"
                             << "";
    QTest::newRow("step 31") << true << "31"
                             << "limit:1 to 30";
}

void ServoTestPageTest::startChecksLimits() {
    QFETCH(bool, step);
    QFETCH(QString, value);
    QFETCH(QString, message);
    Rig rig;
    // The mode has to be chosen before START, since the step size is only checked in Step mode.
    if (step) rig.Click(kStep);
    rig.Type(step ? kStepSize : kSweepTime, value);
    rig.Click(kStart);
    if (message.isEmpty()) {
        QVERIFY(rig.messages.empty());
        QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("STOP"));
        // No tick has been given, so the only width is the one START sends itself.
        QCOMPARE(rig.Widths(), QList<int>{900});
    } else {
        // A refused value gives one message and leaves the page idle: the button still says START,
        // nothing went out and the modes can still be chosen.
        QCOMPARE(rig.Texts(), QStringList{message});
        QCOMPARE(rig.messages.front().caption, ui::DefaultCaption());
        QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("START"));
        QVERIFY(rig.Sent().isEmpty());
        QVERIFY(rig.Get(kSweep)->isEnabled());
    }
}

// Of the two edits, only the one belonging to the chosen mode is enabled, and stopping must
// restore that same one.
void ServoTestPageTest::stopAndModeChangeSwitchEdits() {
    Rig rig;
    rig.Click(kStep);
    QVERIFY(rig.Get(kStepSize)->isEnabled());
    QVERIFY(!rig.Get(kSweepTime)->isEnabled());
    rig.Click(kStart);
    // The second click on the same button is STOP.
    rig.Click(kStart);
    QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("START"));
    QVERIFY(rig.Get(kSweep)->isEnabled());
    QVERIFY(rig.Get(kStep)->isEnabled());
    QVERIFY(rig.Get(kStepSize)->isEnabled());
    QVERIFY(!rig.Get(kSweepTime)->isEnabled());
    rig.Click(kSweep);
    QVERIFY(rig.Get(kSweepTime)->isEnabled());
    QVERIFY(!rig.Get(kStepSize)->isEnabled());
}

void ServoTestPageTest::stopFromOutsideGivesControlsBack_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("outputHeldOff");
    // The braces turn the control ID into a plain int, since the type of a cell has to match that
    // of its column.
    QTest::newRow("sweep") << int{kSweep} << false;
    QTest::newRow("step") << int{kStep} << false;
    QTest::newRow("output held off") << int{kSweep} << true;
}

void ServoTestPageTest::stopFromOutsideGivesControlsBack() {
    // Leaving the page stops a running pattern through StopAuto; the page
    // must then look as after STOP, not keep the run's disabled controls.
    QFETCH(int, mode);
    QFETCH(bool, outputHeldOff);
    Rig rig;
    rig.Click(mode);
    rig.Click(kStart);
    // With the output held off during a run, two things keep the controls disabled. StopAuto may
    // lift only the one that belongs to the run.
    if (outputHeldOff) rig.Click(kFailSafe);
    rig.page.StopAuto();
    QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("START"));
    const bool on = !outputHeldOff;
    QCOMPARE(rig.Get(kSweep)->isEnabled(), on);
    QCOMPARE(rig.Get(kStep)->isEnabled(), on);
    // The expected state needs both conditions: the output is on, and the edit belongs to the mode
    // that was running.
    QCOMPARE(rig.Get(kSweepTime)->isEnabled(), on && mode == kSweep);
    QCOMPARE(rig.Get(kStepSize)->isEnabled(), on && mode == kStep);
    if (outputHeldOff) {
        // The fail-safe button gives them back itself.
        rig.Click(kFailSafe);
        QVERIFY(rig.Get(kSweep)->isEnabled());
        QVERIFY(rig.Get(kSweepTime)->isEnabled());
    }
}

// The page keeps the last number it took from each edit. An edit without a number prompts the
// user, ends the taking-over at that point and leaves its old number in force, along with those of
// the edits after it.
void ServoTestPageTest::badEditPromptsAndStopsExchange() {
    Rig rig;
    // A first START takes 2500 into the sweep time and refuses it.
    rig.Type(kSweepTime, "2500");
    rig.Click(kStart);
    QCOMPARE(rig.Texts(), QStringList{"limit:200 to 2000"});
    rig.Clear();

    // An empty edit is prompted for, and the check runs on the 2500 it held.
    rig.Type(kSweepTime, "");
    rig.Type(kMin, "1000");
    rig.Click(kStart);
    QCOMPARE(rig.Texts(), (QStringList{"Please enter an integer.", "limit:200 to 2000"}));
    // The prompt also moves the focus back to the edit that needs a number.
    QCOMPARE(rig.page.focusWidget(), rig.Get(kSweepTime));

    // The exchange stopped at the sweep time: MIN was not taken, so Signal
    // SET goes on with the 900 it held.
    rig.Clear();
    // The sweep time is still empty, so even an action that does not use it prompts again.
    rig.Click(kSignalSet);
    QCOMPARE(rig.Texts(), QStringList{"Please enter an integer."});
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->minimum(), 900);
    QVERIFY(rig.Get(kWidth900)->isEnabled());

    // An empty edit over a good old value starts the pattern after the prompt.
    rig.Clear();
    rig.Type(kSweepTime, "300");
    // Clicking Sweep makes the page take in the 300. If it still held the 2500, the START below
    // would add the limit message to the prompt.
    rig.Click(kSweep);
    rig.Type(kSweepTime, "");
    rig.Click(kStart);
    QCOMPARE(rig.Texts(), QStringList{"Please enter an integer."});
    QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("STOP"));
}

// Two separate limits apply: the width sent is held to 500 to 2500, while the thumb cannot leave
// the window of 900 to 2100. So 3000 goes out as 2500 with the thumb at 2100.
void ServoTestPageTest::setPulseClamps_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("thumb");
    QTest::newRow("above 2500") << 3000 << 2500 << 2100;
    QTest::newRow("2500") << 2500 << 2500 << 2100;
    QTest::newRow("below 500") << 100 << 500 << 900;
    QTest::newRow("in the window") << 1234 << 1234 << 1234;
}

void ServoTestPageTest::setPulseClamps() {
    QFETCH(int, width);
    QFETCH(int, sent);
    QFETCH(int, thumb);
    Rig rig;
    rig.page.SetPulse(static_cast<std::uint16_t>(width));
    // A single report is expected: moving the thumb to match must not send the width a second
    // time.
    QCOMPARE(rig.Sent(), QStringList{Width(sent)});
    QCOMPARE(int(rig.sl.sim->Pulse().width), sent);
    QCOMPARE(rig.Get<QLabel>(kWidthLabel)->text(), QStringLiteral("%1us").arg(sent));
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->value(), thumb);
    QCOMPARE(int(rig.page.Signal().width), sent);
}

// A page step is 100 and a line step is 1. Page steps may leave the window, so 950 goes to 850
// while the thumb stops at 900; a line step at the end of the window sends that same end again.
void ServoTestPageTest::scrollActions_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("to");  // -1: nothing is sent
    QTest::addColumn<int>("thumb");
    using S = QAbstractSlider;
    QTest::newRow("page left below the window") << 950 << int(S::SliderPageStepSub) << 850 << 900;
    QTest::newRow("page right above the window")
        << 2050 << int(S::SliderPageStepAdd) << 2150 << 2100;
    QTest::newRow("line left") << 1000 << int(S::SliderSingleStepSub) << 999 << 999;
    QTest::newRow("line left at the low end") << 900 << int(S::SliderSingleStepSub) << 900 << 900;
    QTest::newRow("line right at the high end")
        << 2100 << int(S::SliderSingleStepAdd) << 2100 << 2100;
    QTest::newRow("thumb track") << 1500 << int(S::SliderMove) << 1234 << 1234;
    // Jumps to either end are ignored: nothing is sent, and the thumb and label keep the old
    // width.
    QTest::newRow("to the low end") << 1500 << int(S::SliderToMinimum) << -1 << 1500;
    QTest::newRow("to the high end") << 1500 << int(S::SliderToMaximum) << -1 << 1500;
}

void ServoTestPageTest::scrollActions() {
    QFETCH(int, from);
    QFETCH(int, action);
    QFETCH(int, to);
    QFETCH(int, thumb);
    Rig rig;
    rig.page.SetPulse(static_cast<std::uint16_t>(from));
    // Removes the width that set the starting position, leaving only what the action itself sends.
    rig.Clear();
    auto* bar = rig.Get<QScrollBar>(kScroll);
    // A SliderMove action carries no position of its own, so the thumb has to be moved; with
    // tracking on, Qt then raises the action itself.
    if (action == QAbstractSlider::SliderMove)
        bar->setSliderPosition(to);  // as a drag does
    else
        bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
    // Exactly one width per action: the bar's own value change sends nothing.
    QCOMPARE(rig.Widths(), to < 0 ? QList<int>{} : QList<int>{to});
    QCOMPARE(bar->value(), thumb);
    QCOMPARE(rig.Get<QLabel>(kWidthLabel)->text(), QStringLiteral("%1us").arg(to < 0 ? from : to));
}

// The clicks are not settled one by one: five queued widths must all go out, in click order, with
// none dropped or merged.
void ServoTestPageTest::fixedWidthButtonsSend() {
    Rig rig;
    for (int id : kFixedWidthIds) rig.Click(id);
    QCOMPARE(rig.Widths(), (QList<int>{900, 1200, 1500, 1800, 2100}));
}

// An accepted SET sends the period and then the adjustment. The message gives the frequency as
// 1000000 divided by the period: 20000 us is 50 Hz, 5000 us is 200 Hz.
void ServoTestPageTest::cycleSet_data() {
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QString>("adjust");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("defaults") << "20000"
                              << "0"
                              << "Cycle:50HZ\r\nAdjust:0us"
                              << QStringList{Period(20000), Adjust(0)};
    // Anything from 3000 is accepted, but no period below 4000 goes out. The message follows the
    // period sent, 250 Hz, not the typed one.
    QTest::newRow("3500 goes out as 4000")
        << "3500"
        << "0"
        << "Cycle:250HZ\r\nAdjust:0us" << QStringList{Period(4000), Adjust(0)};
    QTest::newRow("3000, adjust -5")
        << "3000"
        << "-5"
        << "Cycle:250HZ\r\nAdjust:-5us" << QStringList{Period(4000), Adjust(0xFB)};
    // The top of the adjustment range fills the byte completely: 255 is 0xFF.
    QTest::newRow("adjust 255") << "5000"
                                << "255"
                                << "Cycle:200HZ\r\nAdjust:255us"
                                << QStringList{Period(5000), Adjust(0xFF)};
    QTest::newRow("cycle 2999") << "2999"
                                << "0"
                                << "limit:3000 to 20000" << QStringList{};
    QTest::newRow("cycle 20001") << "20001"
                                 << "0"
                                 << "limit:3000 to 20000" << QStringList{};
    // Zero has to be caught by the range check, as no frequency can be worked out from it.
    QTest::newRow("cycle 0") << "0"
                             << "0"
                             << "limit:3000 to 20000" << QStringList{};
    QTest::newRow("adjust 256") << "5000"
                                << "256"
                                << "limit:-255 to 255" << QStringList{};
    // 256 - 99 = 157, which is 0x9D.
    QTest::newRow("adjust -99 is fine")
        << "5000"
        << "-99"
        << "Cycle:200HZ\r\nAdjust:-99us" << QStringList{Period(5000), Adjust(0x9D)};
}

void ServoTestPageTest::cycleSet() {
    QFETCH(QString, cycle);
    QFETCH(QString, adjust);
    QFETCH(QString, message);
    QFETCH(QStringList, sent);
    Rig rig;
    rig.Type(kCycle, cycle);
    rig.Type(kAdjust, adjust);
    rig.Click(kCycleSet);
    QCOMPARE(rig.Texts(), QStringList{message});
    QCOMPARE(rig.messages.front().caption, ui::DefaultCaption());
    QCOMPARE(rig.Sent(), sent);
    // The page must hold the same period as the adapter, also in the rows where the typed cycle
    // was raised before sending.
    if (!sent.isEmpty()) QCOMPARE(rig.page.Signal().period, rig.sl.sim->Pulse().period);
}

// A fixed button stays enabled if its width lies within the window, ends included. Where a message
// is expected the SET is refused as a whole, so the old window of 900 to 2100 and all five buttons
// remain.
void ServoTestPageTest::signalSet_data() {
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<bool>>("enabled");  // 900, 1200, 1500, 1800, 2100
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    const QList<bool> all{true, true, true, true, true};
    QTest::newRow("900..1500") << "900"
                               << "1500"
                               << "" << QList<bool>{true, true, true, false, false} << 900 << 1500;
    // MIN and MAX may be equal, leaving a window of one width and a single enabled button.
    QTest::newRow("1200 only") << "1200"
                               << "1200"
                               << "" << QList<bool>{false, true, false, false, false} << 1200
                               << 1200;
    QTest::newRow("widest") << "500"
                            << "2500"
                            << "" << all << 500 << 2500;
    // MIN is checked first, against 500 up to the typed MAX. Here 2000 is not within 500 to 1000,
    // so the message names those figures and not a fixed range.
    QTest::newRow("MAX below MIN") << "2000"
                                   << "1000"
                                   << "limit:500 to 1000" << all << 900 << 2100;
    QTest::newRow("MIN below 500") << "400"
                                   << "2100"
                                   << "limit:500 to 2100" << all << 900 << 2100;
    // MIN passes, since 900 lies within 500 to 2600. MAX is then checked from MIN up to 2500,
    // which gives "900 to 2500".
    QTest::newRow("MAX above 2500") << "900"
                                    << "2600"
                                    << "limit:900 to 2500" << all << 900 << 2100;
}

void ServoTestPageTest::signalSet() {
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, message);
    QFETCH(QList<bool>, enabled);
    QFETCH(int, low);
    QFETCH(int, high);
    Rig rig;
    rig.Type(kMin, min);
    rig.Type(kMax, max);
    rig.Click(kSignalSet);
    QCOMPARE(rig.Texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    QList<bool> actual;
    for (int id : kFixedWidthIds) actual << rig.Get(id)->isEnabled();
    QCOMPARE(actual, enabled);
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->minimum(), low);
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->maximum(), high);
    // The window changes; the width on the line does not.
    QVERIFY(rig.Sent().isEmpty());

    // A Sweep run keeps to the window that was set.
    rig.Click(kStart);
    // START has sent the low end, so a single tick is enough to show the high one. After a refused
    // SET these are still 900 and 2100.
    rig.page.OnTimerTick();
    QCOMPARE(rig.Widths(), (QList<int>{low, high}));
}

// The first click holds the output off and locks what shapes the signal; the second turns it on
// again and unlocks it.
void ServoTestPageTest::failSafeTestSwitchesOutputAndControls() {
    Rig rig;
    // A window of 1000 to 1500 disables the 900, 1800 and 2100 buttons, so that the check at the
    // end shows they do come back.
    rig.Type(kMin, "1000");
    rig.Type(kMax, "1500");
    rig.Click(kSignalSet);
    rig.Click(kFailSafe);
    QCOMPARE(rig.Get<QAbstractButton>(kFailSafe)->text(), QStringLiteral("ON"));
    QCOMPARE(rig.Sent(), QStringList{Adapter(INST_PULSE_OFF)});
    QVERIFY(!rig.page.Signal().outputOn);
    const int signalControls[] = {kScroll,    1014,      1015,   1016,  1017,      1018,
                                  kSweepTime, kStepSize, kSweep, kStep, kStart,    kCycle,
                                  kAdjust,    kCycleSet, kMin,   kMax,  kSignalSet};
    for (int id : signalControls)
        QVERIFY2(!rig.Get(id)->isEnabled(), qPrintable(QString::number(id)));
    // What does not touch the pulse signal stays usable, above all the button that turns the
    // output on again.
    for (int id : {kFailSafe, kAbout, kOpen, kProgress}) QVERIFY(rig.Get(id)->isEnabled());
    QVERIFY(!rig.Get(kWrite)->isEnabled());

    // Drops the command that turned the output off, so that only the one turning it on is
    // compared.
    rig.Clear();
    rig.Click(kFailSafe);
    QCOMPARE(rig.Get<QAbstractButton>(kFailSafe)->text(), QStringLiteral("OFF"));
    QCOMPARE(rig.Sent(), QStringList{Adapter(INST_PULSE_ON)});
    QVERIFY(rig.sl.sim->Pulse().outputOn);
    // Whatever the window: all five fixed widths come back.
    for (int id : kFixedWidthIds) QVERIFY(rig.Get(id)->isEnabled());
    // Giving the controls back follows the mode and must not go too far: in Sweep the step size
    // stays off, and so does WRITE, as no firmware is open.
    QVERIFY(rig.Get(kSweepTime)->isEnabled());
    QVERIFY(!rig.Get(kStepSize)->isEnabled());
    QVERIFY(!rig.Get(kWrite)->isEnabled());
}

void ServoTestPageTest::aboutBox() {
    Rig rig;
    rig.Click(kAbout);
    QCOMPARE(rig.messages.size(), std::size_t{1});
    const ui::MessageRequest& m = rig.messages.front();
    QCOMPARE(m.caption, QStringLiteral("About"));
    QCOMPARE(m.icon, ui::MessageIcon::Information);
    QVERIFY(m.text.startsWith(QStringLiteral("Test for All Servo\r\n")));
    // Some text has to follow the heading line; what it says is left open.
    QVERIFY(m.text.size() > QStringLiteral("Test for All Servo\r\n").size());
    QVERIFY(rig.Sent().isEmpty());
}

// The version byte holds the major number in its upper half and the minor in its lower, so 0x12 is
// V1.2, the lowest accepted. With V1.1 the exchange ends after one read behind the ping; without a
// servo it ends with the search.
void ServoTestPageTest::identifyServo_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("sent");
    const QStringList toPing = testing::Hex(testing::FindServo());
    const QStringList identified = testing::Hex(testing::IdentifyProgram());
    QTest::newRow("V1.4") << true << 0x14 << 1 << "" << identified;
    QTest::newRow("V1.2 is enough") << true << 0x12 << 1 << "" << identified;
    QTest::newRow("V1.1") << true << 0x11 << 0 << "please upgrade to V1.2 or above"
                          << toPing + QStringList{testing::Hex(testing::Read(1, 0, 3))};
    QTest::newRow("no servo") << false << 0x14 << 0 << "No Find Servo!"
                              << testing::Hex(testing::FindNoServo());
}

void ServoTestPageTest::identifyServo() {
    QFETCH(bool, present);
    QFETCH(int, version);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QStringList, sent);
    Rig rig(testing::Options([&](sim::SimOptions& o) {
        o.servoPresent = present;
        o.version = static_cast<std::uint8_t>(version);
    }));
    // A running pattern gives the identification something to stop.
    rig.Click(kStart);
    rig.Clear();
    // Starts empty, so that "not answered yet" can be told apart from an answer of false.
    std::optional<bool> found;
    // The result arrives later through the callback, so the wait below has to keep the event loop
    // running.
    rig.page.IdentifyServo(IdentifyMode::Program, [&](bool ok) { found = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), quandor::testing::kPatienceMs);
    QCOMPARE(int(*found), result);
    QCOMPARE(rig.Texts(), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(rig.Sent(), sent);
    // The pattern stops first, so no tick can reach the servo on the bus.
    QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("START"));
    // A servo that is refused for its version has still been read, so its ID and 0x11 are in the
    // table as well.
    if (present) {
        QCOMPARE(int(rig.table[reg::ServoId]), 1);
        QCOMPARE(int(rig.table[reg::FirmwareVersion]), version);
    }
}

// Position mode uses the goal already in the table. Preset to 0x0123, it must appear in the
// exchange low byte first, as 0x23 and 0x01.
void ServoTestPageTest::identifyPositionMode() {
    Rig rig;
    rig.table.Set16(reg::GoalPosition, 0x0123);
    std::optional<bool> found;
    rig.page.IdentifyServo(IdentifyMode::Position, [&](bool ok) { found = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), quandor::testing::kPatienceMs);
    QVERIFY(*found);
    QCOMPARE(rig.Sent(), testing::Hex(testing::IdentifyPosition(1, {0x23, 0x01})));
}

// With reidentify at 0 no servo is looked for. With 1 the search comes first: a servo that answers
// is given back to pulses, and either way the signal is then resumed.
void ServoTestPageTest::restoreOutput_data() {
    QTest::addColumn<int>("reidentify");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("outputOff");
    QTest::addColumn<QStringList>("sent");
    const QStringList resume = testing::Hex(testing::ResumeSignal());
    const QStringList toPing = testing::Hex(testing::FindServo());
    QTest::newRow("test mode from the launcher") << 0 << true << false << resume;
    QTest::newRow("test tab, no servo") << 1 << false << false << toPing + resume;
    QTest::newRow("test tab, servo back to pulses")
        << 1 << true << false << testing::Hex(testing::GiveBackToPulse()) + resume;
    // With the output held off, only the switch to pulse mode goes out; resuming the signal would
    // turn the output on against the user's choice.
    QTest::newRow("output held off") << 0 << true << true << QStringList{Adapter(INST_PULSE_MODE)};
}

void ServoTestPageTest::restoreOutput() {
    QFETCH(int, reidentify);
    QFETCH(bool, present);
    QFETCH(bool, outputOff);
    QFETCH(QStringList, sent);
    Rig rig(testing::Options([&](sim::SimOptions& o) { o.servoPresent = present; }));
    // Done before the Clear, so that the command turning the output off is not counted as part of
    // the restore.
    if (outputOff) rig.Click(kFailSafe);
    rig.Clear();
    rig.page.RestoreOutput(static_cast<Reidentify>(reidentify));
    QCOMPARE(rig.Sent(), sent);
    // A servo that is not found is no error here, unlike in IdentifyServo: the user gets no
    // message.
    QVERIFY(rig.messages.empty());
    QVERIFY(rig.sl.sim->Pulse().pulseMode);
    // Pulse mode is on in every row, but the output keeps the state it had before the restore.
    QCOMPARE(rig.sl.sim->Pulse().outputOn, !outputOff);
}

void ServoTestPageTest::restoreOutputTakesTheSignalWhenItsTurnComes() {
    // Queued behind the width of a click that has not gone out yet, the
    // restore sends that width: it reads the page when its job starts.
    Rig rig;
    rig.Type(kSweepTime, "2000");
    rig.Click(kStart);
    rig.Clear();
    rig.Click(kWidth2100);
    rig.page.RestoreOutput(Reidentify::No);
    // 2100 is expected twice: once from the click itself and once inside the resumed signal. A
    // restore that had noted the width at an earlier point would resume with the 900 from START.
    QCOMPARE(rig.Sent(), QStringList{Width(2100)} + testing::Hex(testing::ResumeSignal(2100)));
    // The restore has also stopped the running pattern, so no later tick can replace the clicked
    // width.
    QCOMPARE(rig.Get<QAbstractButton>(kStart)->text(), QStringLiteral("START"));
    QCOMPARE(rig.Get<QLabel>(kWidthLabel)->text(), QStringLiteral("2100us"));
    QCOMPARE(rig.Get<QScrollBar>(kScroll)->value(), 2100);
}

QTEST_MAIN(ServoTestPageTest)
#include "servo_test_page_test.moc"
