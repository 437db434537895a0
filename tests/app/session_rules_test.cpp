// The session's job rules, on a session of its own over the simulated
// adapter: every job queued gets exactly one ending (Ran, Stopped or Skipped)
// and its done runs once; a click holds a transaction until its done has
// returned; a message box a done opens holds the clicks behind it, not the
// live jobs.

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "link/reopening_transport.h"
#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "ui/adapter_session.h"
#include "ui/input_gate.h"
#include "ui/message.h"

using namespace quandor;
using namespace quandor::testing;
using Session = ui::AdapterSession;

namespace {

// A session on its own link and table.
struct Rig {
    Rig() {
        auto adapter = std::make_unique<sim::SimulatedAdapter>();
        sim = adapter.get();
        link = std::make_unique<CServoUsb>(std::move(adapter));
        if (!link->Open().opened) qFatal("the simulated adapter did not open");
        session.SetLink(link.get(), &table);
    }
    sim::SimulatedAdapter* sim = nullptr;
    std::unique_ptr<CServoUsb> link;
    ServoTable table = StartingTable();
    Session session;
};

// A job that runs until released or stopped, and tells what became of it.
struct Probe {
    std::atomic<bool> began{false};
    std::atomic<bool> released{false};
    int dones = 0;
    std::optional<Session::Ending> ending;

    Session::Job Make(Session::Kind kind, const QString& key) {
        return {kind, key, false,
                [this](CServoUsb&, ServoTable&, std::stop_token stop) {
                    began = true;
                    while (!released && !stop.stop_requested()) std::this_thread::yield();
                },
                [this](Session::Ending e) {
                    ++dones;
                    ending = e;
                }};
    }
    bool WaitBegun() {
        return QTest::qWaitFor([this] { return began.load(); }, kPatienceMs);
    }
};

enum class Action { None, CancelWaiting, CancelRunning, Replace, StopWaiting, StopRunning };

}  // namespace

Q_DECLARE_METATYPE(Session::Kind)
Q_DECLARE_METATYPE(Session::Ending)
Q_DECLARE_METATYPE(Action)

class SessionRulesTest : public QObject {
    Q_OBJECT
private slots:
    void everyJobEndsOnce_data();
    void everyJobEndsOnce();
    void aBoxHoldsTheClicksBehindItNotTheLiveJobs();
    void aJobOnTheTableReplacesItWhole();
    void aClickQueuedBySkippedJobsDoneRuns_data();
    void aClickQueuedBySkippedJobsDoneRuns();
    void busyUntilTheDoneHasRun();
    void theSessionLooksForTheAdapterOnItsOwn();
    void theBusyCursorStaysForTheWholeTransaction();
};

void SessionRulesTest::everyJobEndsOnce_data() {
    QTest::addColumn<Session::Kind>("kind");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("workBegan");
    QTest::addColumn<Session::Ending>("ending");
    const std::pair<const char*, Session::Kind> kinds[] = {{"click", Session::Kind::Click},
                                                           {"live", Session::Kind::Live}};
    for (const auto& [name, kind] : kinds) {
        auto row = [&, name = name](const char* what) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, what)));
        };
        *row("queued and run") << kind << Action::None << true << Session::Ending::Ran;
        *row("cancelled while waiting")
            << kind << Action::CancelWaiting << false << Session::Ending::Skipped;
        *row("cancelled while running")
            << kind << Action::CancelRunning << true << Session::Ending::Stopped;
        *row("replaced while waiting")
            << kind << Action::Replace << false << Session::Ending::Skipped;
        *row("dropped while waiting")
            << kind << Action::StopWaiting << false << Session::Ending::Skipped;
        *row("stopped while running")
            << kind << Action::StopRunning << true << Session::Ending::Stopped;
    }
}

void SessionRulesTest::everyJobEndsOnce() {
    QFETCH(Session::Kind, kind);
    QFETCH(Action, action);
    QFETCH(bool, workBegan);
    QFETCH(Session::Ending, ending);
    Rig rig;
    const QString key = QStringLiteral("k");

    // Something ahead of the job, so that it waits its turn.
    Probe ahead;
    QVERIFY(rig.session.Submit(ahead.Make(Session::Kind::Live, QStringLiteral("ahead"))));
    QVERIFY(ahead.WaitBegun());

    Probe probe;
    QVERIFY(rig.session.Submit(probe.Make(kind, key)));
    QCOMPARE(rig.session.InTransaction(), kind == Session::Kind::Click);
    QVERIFY(rig.session.Busy(key));

    Probe newer;
    const bool running = action == Action::CancelRunning || action == Action::StopRunning;
    switch (action) {
        case Action::CancelWaiting:
            rig.session.Cancel();
            break;
        case Action::Replace:
            QVERIFY(rig.session.Submit(newer.Make(kind, key)));
            break;
        case Action::StopWaiting:
            rig.session.Stop(key);
            break;
        default:
            break;
    }
    // Skipped at once, from the call that skipped it.
    if (!running && action != Action::None) QCOMPARE(probe.dones, 1);

    ahead.released = true;
    if (running) {
        QVERIFY(probe.WaitBegun());
        if (action == Action::CancelRunning) rig.session.Cancel();
        if (action == Action::StopRunning) rig.session.Stop(key);
    } else {
        probe.released = true;
    }
    newer.released = true;
    QVERIFY(WaitForLink(rig.session));

    QCOMPARE(probe.began.load(), workBegan);
    QCOMPARE(probe.dones, 1);
    QVERIFY(probe.ending);
    QCOMPARE(*probe.ending, ending);
    if (action == Action::Replace) {
        QCOMPARE(newer.dones, 1);
        QCOMPARE(*newer.ending, Session::Ending::Ran);
    }
    QVERIFY(!rig.session.InTransaction());
    QVERIFY(!rig.session.Busy());
}

// A running pattern or poll must not stop while a result's box is open; a
// click queued behind the box waits for OK, in its place.
void SessionRulesTest::aBoxHoldsTheClicksBehindItNotTheLiveJobs() {
    Rig rig;
    QStringList order;
    bool liveRanDuringBox = false;
    bool clickWaitedDuringBox = false;
    MessageRecorder messages;
    messages.OnMessage([&](const ui::MessageRequest&) {
        // The box is open: a live job queued now runs and shows its result;
        // the click queued before it still waits.
        QVERIFY(rig.session.Submit(
            {Session::Kind::Live, QStringLiteral("poll"), false,
             [](CServoUsb& link, ServoTable&, std::stop_token) { (void)link.Ping(1); },
             [&](Session::Ending e) {
                 if (e == Session::Ending::Ran) order << "live";
             }}));
        liveRanDuringBox = QTest::qWaitFor([&] { return order.contains("live"); }, kPatienceMs);
        clickWaitedDuringBox = !order.contains("click");
        order << "OK";
    });

    QVERIFY(rig.session.Submit(
        {Session::Kind::Click,
         {},
         false,
         [](CServoUsb& link, ServoTable&, std::stop_token) { (void)link.Ping(1); },
         [&](Session::Ending) {
             order << "box";
             ui::ShowMessage(nullptr, QStringLiteral("Cycle:50HZ"));
         }}));
    QVERIFY(rig.session.Submit({Session::Kind::Click,
                                {},
                                false,
                                [](CServoUsb&, ServoTable&, std::stop_token) {},
                                [&](Session::Ending) { order << "click"; }}));
    QVERIFY(WaitForLink(rig.session));
    QVERIFY(liveRanDuringBox);
    QVERIFY(clickWaitedDuringBox);
    QCOMPARE(order, (QStringList{"box", "live", "OK", "click"}));
    QVERIFY(!rig.session.InTransaction());
}

// A job on the table works on a copy taken at its turn, after every earlier
// job's result: the copy replaces the table whole, also when the job was
// stopped on the way; a job that never began leaves it alone.
void SessionRulesTest::aJobOnTheTableReplacesItWhole() {
    Rig rig;
    auto setPunch = [&](int value, Session::Kind kind = Session::Kind::Click) {
        return Session::Job{kind,
                            {},
                            true,
                            [value](CServoUsb&, ServoTable& table, std::stop_token) {
                                table.Set16(reg::Punch, static_cast<std::int16_t>(value));
                            },
                            {}};
    };
    Probe ahead;
    QVERIFY(rig.session.Submit(ahead.Make(Session::Kind::Live, {})));
    QVERIFY(ahead.WaitBegun());
    QVERIFY(rig.session.Submit(setPunch(40)));
    bool sawForty = false;
    QVERIFY(rig.session.Submit({Session::Kind::Click,
                                {},
                                true,
                                [&sawForty](CServoUsb&, ServoTable& table, std::stop_token) {
                                    sawForty = table.Get16(reg::Punch) == 40;
                                    table.Set16(reg::Punch, 41);
                                },
                                {}}));
    ahead.released = true;
    QVERIFY(WaitForLink(rig.session));
    QVERIFY(sawForty);
    QCOMPARE(int(rig.table.Get16(reg::Punch)), 41);

    // Cancelled before its turn: the table keeps what the user has.
    Probe again;
    QVERIFY(rig.session.Submit(again.Make(Session::Kind::Live, {})));
    QVERIFY(again.WaitBegun());
    QVERIFY(rig.session.Submit(setPunch(7)));
    rig.session.Cancel();
    QVERIFY(WaitForLink(rig.session));
    QCOMPARE(int(rig.table.Get16(reg::Punch)), 41);
}

// Finding: a click queued while a skipped job's done ran (the done of a
// cancelled upgrade going back to the signal, say) never began, and its
// transaction held the window for good.
void SessionRulesTest::aClickQueuedBySkippedJobsDoneRuns_data() {
    QTest::addColumn<bool>("byCancel");
    QTest::newRow("Cancel()") << true;
    QTest::newRow("Stop(key)") << false;
}

void SessionRulesTest::aClickQueuedBySkippedJobsDoneRuns() {
    QFETCH(bool, byCancel);
    Rig rig;
    const QString key = QStringLiteral("k");
    Probe ahead;
    QVERIFY(rig.session.Submit(ahead.Make(Session::Kind::Live, QStringLiteral("ahead"))));
    QVERIFY(ahead.WaitBegun());

    bool followRan = false;
    QVERIFY(rig.session.Submit(
        ui::MakeJob({.kind = Session::Kind::Live,
                     .key = key,
                     .work = [](CServoUsb&, ServoTable&, std::stop_token) {},
                     .ended =
                         [&](Session::Ending) {
                             QVERIFY(rig.session.Submit(
                                 ui::MakeJob({.work = [](CServoUsb& link, ServoTable&,
                                                         std::stop_token) { (void)link.Ping(1); },
                                              .shown = [&] { followRan = true; }})));
                         }})));
    if (byCancel)
        rig.session.Cancel();
    else
        rig.session.Stop(key);
    ahead.released = true;
    QVERIFY(WaitForLink(rig.session));
    QVERIFY(followRan);
    QVERIFY(!rig.session.InTransaction());
}

// The header's promise: a page asking from its done sees the session busy,
// and a job queued from a done waits until that done has returned.
void SessionRulesTest::busyUntilTheDoneHasRun() {
    Rig rig;
    std::optional<bool> busyInDone, keyBusyInDone;
    bool nextBeganDuringDone = false;
    Probe next;
    QVERIFY(rig.session.Submit(ui::MakeJob(
        {.kind = Session::Kind::Live,
         .key = QStringLiteral("poll"),
         .work = [](CServoUsb& link, ServoTable&, std::stop_token) { (void)link.Ping(1); },
         .shown =
             [&] {
                 busyInDone = rig.session.Busy();
                 keyBusyInDone = rig.session.Busy(QStringLiteral("poll"));
                 QVERIFY(rig.session.Submit(next.Make(Session::Kind::Click, {})));
                 // Given every chance to begin while this done still runs.
                 QCoreApplication::processEvents();
                 nextBeganDuringDone = next.began;
             }})));
    QVERIFY(QTest::qWaitFor([&] { return busyInDone.has_value(); }, kPatienceMs));
    next.released = true;
    QVERIFY(WaitForLink(rig.session));
    QCOMPARE(*busyInDone, true);
    QCOMPARE(*keyBusyInDone, true);
    QVERIFY(!nextBeganDuringDone);
    QCOMPARE(next.dones, 1);
    QVERIFY(!rig.session.Busy());
}

// The once-a-second look is the session's: a session with no window around
// it still sees a pulled cable, and sends nothing to learn it.
void SessionRulesTest::theSessionLooksForTheAdapterOnItsOwn() {
    auto inner = std::make_unique<sim::SimulatedAdapter>();
    sim::SimulatedAdapter& sim = *inner;
    auto reopening = std::make_unique<ReopeningTransport>(std::move(inner));
    ReopeningTransport& adapter = *reopening;
    CServoUsb link(std::move(reopening));
    QVERIFY(link.Open().opened);
    ServoTable table = StartingTable();
    Session session;
    session.SetLink(&link, &table, &adapter);
    QSignalSpy news(&session, &Session::AdapterNews);
    sim.ClearLog();
    sim.PullOut();
    QVERIFY(news.wait(kPatienceMs));
    QVERIFY(!adapter.Here());
    QVERIFY(sim.Received().empty());
    session.Shutdown();
}

// Finding: the busy cursor went at the first result of any job (a poll's, a
// look's) and did not come back while the transaction stayed open, so the
// identification after PROGRAM MODE ran under the arrow.
void SessionRulesTest::theBusyCursorStaysForTheWholeTransaction() {
    Rig rig;
    QWidget window;
    ui::InputGate gate(&window, rig.session);

    // A live job's result comes while a click waits behind it.
    Probe ahead;
    QVERIFY(rig.session.Submit(ahead.Make(Session::Kind::Live, QStringLiteral("poll"))));
    QVERIFY(ahead.WaitBegun());
    Probe click;
    QVERIFY(rig.session.Submit(click.Make(Session::Kind::Click, {})));
    QTRY_VERIFY_WITH_TIMEOUT(gate.ShowingBusyCursor(), kPatienceMs);
    ahead.released = true;
    QVERIFY(click.WaitBegun());
    QCOMPARE(ahead.dones, 1);
    QVERIFY2(gate.ShowingBusyCursor(), "gone with a live job's result");
    click.released = true;
    QVERIFY(WaitForLink(rig.session));
    QVERIFY(!gate.ShowingBusyCursor());

    // A click whose done queues the next click, as the launcher's connection
    // queues the identification: the transaction stays open, and so does
    // the wait for the servo.
    Probe next;
    QVERIFY(rig.session.Submit(ui::MakeJob(
        {.work = [](CServoUsb& link, ServoTable&, std::stop_token) { (void)link.Ping(1); },
         .shown = [&] { QVERIFY(rig.session.Submit(next.Make(Session::Kind::Click, {}))); }})));
    QVERIFY(next.WaitBegun());
    QTRY_VERIFY_WITH_TIMEOUT(gate.ShowingBusyCursor(), kPatienceMs);
    next.released = true;
    QVERIFY(WaitForLink(rig.session));
    QVERIFY(!gate.ShowingBusyCursor());
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(SessionRulesTest)
#include "session_rules_test.moc"
