// Starting with a simulator state file: one that another run holds is waited
// for in a window that can be given up, an unusable one is said in a box, and
// a termination signal ends the program as its close box does.

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/quandor_app.h"
#include "app/quandor_dlg.h"
#include "common/file_lock.h"
#include "support/message_recorder.h"

#ifndef _WIN32
#include <csignal>
#endif

using namespace std::chrono_literals;

namespace {

// The 20 s of stateWait are far more than the 10 ms timer of WhenTheWaitShows needs, so a held
// file leaves time for the window to be found and acted on before the wait runs out.
quandor::StartOptions Simulated(const QString& statePath) {
    quandor::StartOptions options;
    options.simulate = true;
    options.simOptions.statePath = statePath.toStdString();
    options.simOptions.stateWait = 20s;
    return options;
}

// The factory hands back a null transport, so these tests cannot reach a device that happens to be
// plugged in.
quandor::TransportFactory NoRealAdapter() {
    return [] { return std::unique_ptr<quandor::HidTransport>(); };
}

// Runs action on the waiting window as soon as it shows, from inside the
// start's own wait; records what the window said.
class WhenTheWaitShows {
public:
    // Must be constructed before InitInstance(), which returns only after the wait has ended; the
    // timer then fires from the event loop running inside that call. The callback holds this, and
    // timer_ is a member, so the connection ends with the object.
    explicit WhenTheWaitShows(std::function<void(QWidget&)> action) : action_(std::move(action)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // A window that exists but is not yet visible is passed over and looked for again
                // at the next tick.
                if (w->objectName() != QLatin1String("stateWaitDialog") || !w->isVisible())
                    continue;
                // Stopped before the action, which may process events itself: another tick would
                // run the action a second time.
                timer_.stop();
                // The labels are read first, since the action may close the window.
                for (const QLabel* label : w->findChildren<QLabel*>()) said_ += label->text();
                action_(*w);
                return;
            }
        });
        timer_.start();
    }
    const QString& Said() const { return said_; }

private:
    std::function<void(QWidget&)> action_;
    QTimer timer_;
    QString said_;
};

}  // namespace

class StartTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void aHeldStateFileIsWaitedForInAWindowThatCanBeGivenUp();
    void theProgramStartsOnceTheOtherRunLetsGo();
    void anUnusableStateFileIsShownInABox();
    void aTerminationSignalEndsAsClosingTheWindowAndSavesTheState();

private:
    // A file of each test's own.
    QString State() const {
        // For example anUnusableStateFileIsShownInABox.json. The directory is shared by the tests
        // of this object, so the function name keeps their files apart.
        return dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".json");
    }

    QTemporaryDir dir_;
};

void StartTest::aHeldStateFileIsWaitedForInAWindowThatCanBeGivenUp() {
    // The test plays the other run by holding the lock beside the state file, whose name is the
    // state path plus ".lock".
    quandor::FileLock otherRun;
    QCOMPARE(otherRun.Acquire(std::filesystem::path(State().toStdString() + ".lock"), 0ms),
             quandor::LockResult::Locked);
    quandor::testing::MessageRecorder messages;
    WhenTheWaitShows wait([](QWidget& window) {
        auto* giveUp = window.findChild<QPushButton*>(QStringLiteral("giveUpButton"));
        QVERIFY(giveUp);
        QTest::mouseClick(giveUp, Qt::LeftButton);
    });
    quandor::CQuandorApp app(Simulated(State()), NoRealAdapter());
    QVERIFY(!app.InitInstance());
    QVERIFY2(wait.Said().contains(State()), qPrintable(wait.Said()));
    QVERIFY(wait.Said().contains(QStringLiteral("Waiting for it to finish")));
    QCOMPARE(messages.Texts().size(), 1);
    QVERIFY2(messages.Texts().front().contains(QStringLiteral("in use by another run (gave up")),
             qPrintable(messages.Texts().front()));
    QCOMPARE(QString::fromStdString(app.StartError()), messages.Texts().front());
    QVERIFY(!app.Launcher());
}

void StartTest::theProgramStartsOnceTheOtherRunLetsGo() {
    quandor::FileLock otherRun;
    QCOMPARE(otherRun.Acquire(std::filesystem::path(State().toStdString() + ".lock"), 0ms),
             quandor::LockResult::Locked);
    quandor::testing::MessageRecorder messages;
    // The lock is let go from within InitInstance(), while the start is waiting for it.
    WhenTheWaitShows wait([&](QWidget&) { otherRun.Release(); });
    quandor::CQuandorApp app(Simulated(State()), NoRealAdapter());
    QVERIFY(app.InitInstance());
    // Text was recorded, so the start did go through the waiting window and did not simply find
    // the file free.
    QVERIFY(!wait.Said().isEmpty());
    QVERIFY(messages.Texts().isEmpty());
    QVERIFY(app.Launcher() && app.Launcher()->isVisible());
}

void StartTest::anUnusableStateFileIsShownInABox() {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the program reads it.
    std::ofstream(State().toStdString()) << "not json";
    quandor::testing::MessageRecorder messages;
    quandor::CQuandorApp app(Simulated(State()), NoRealAdapter());
    QVERIFY(!app.InitInstance());
    QCOMPARE(messages.Texts().size(), 1);
    QVERIFY2(messages.Texts().front().contains(State()), qPrintable(messages.Texts().front()));
}

void StartTest::aTerminationSignalEndsAsClosingTheWindowAndSavesTheState() {
#ifdef _WIN32
    QSKIP("Windows has no SIGTERM to send");
#else
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process then needs no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QUANDOR_PATH), {QStringLiteral("--simulate=state=") + State()});
    QVERIFY(program.waitForStarted());
    // Up once it holds the state file; then the signal.
    const std::filesystem::path lock(State().toStdString() + ".lock");
    // Each look tries the lock once without waiting; Busy means that the child has it.
    const auto held = [&] {
        quandor::FileLock probe;
        return probe.Acquire(lock, 0ms) == quandor::LockResult::Busy;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held(), 60000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(60000));
    // A process killed by the signal's default action would be reported as CrashExit, so this
    // shows that the program ended by itself.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The test never creates this file, so its presence means the program wrote it.
    QVERIFY2(QFile::exists(State()), "the state was saved on the way out");
#endif
}

QTEST_MAIN(StartTest)
#include "start_test.moc"
