// Ending the program while a firmware upgrade runs: the close box asks first,
// a termination signal cancels at the next block and says where it stopped,
// and either way the program ends only once the transfer has. Afterwards the
// status line says what an upgrade that did not complete left the servo with.

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>

#include "app/servo_main.h"
#include "pages/servo_test.h"
#include "support/file_answerer.h"
#include "support/hex_image.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "support/sim_link.h"
#include "ui/control_id.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

using namespace quandor;
using testing::kPatienceMs;

namespace {

enum : int {
    kTestModeButton = 1003,
    kOpen = 1122,
    kWrite = 1123,
};

// Five blocks; with stuck=3 the bootloader takes two and then asks for the
// third again for ever, so the transfer is caught in the middle.
constexpr int kImageBytes = 300;
constexpr int kBlocks = 5;

sim::SimOptions StuckAtBlock3(const std::string& statePath = {}) {
    return testing::Options([&](auto& o) {
        o.stuckBlock = 3;
        o.statePath = statePath;
    });
}

// The program in test mode with a firmware file loaded.
class UpgradeApp {
public:
    explicit UpgradeApp(const sim::SimOptions& options) : app(options) {
        app.ClickLauncher(kTestModeButton);
        const QString path = dir.filePath("fw.hex");
        std::ofstream(path.toStdString(), std::ios::binary) << testing::HexImage(kImageBytes);
        testing::FileAnswerer answer({path});
        Button(kOpen)->click();
    }

    ServoTest& Page() { return *app.Main().TestPage(); }
    QAbstractButton* Button(int id) { return ui::Control<QAbstractButton>(&Page(), id); }
    QString Status() { return app.Main().AdapterStatus()->text(); }

    void Write() { Button(kWrite)->click(); }
    // Until the bootloader has taken the two blocks before the stuck one and
    // the bar shows them.
    bool WaitForTwoBlocks() {
        return QTest::qWaitFor(
            [&] { return app.Adapter().BlocksTaken() == 2 && Page().BlocksWritten() == 2; },
            kPatienceMs);
    }
    std::size_t FirmwareBytes() { return app.Adapter().ServoSnapshot().Firmware().size(); }

    QTemporaryDir dir;
    testing::SimApp app;
};

// Runs the program's own event loop with action in it until something ends
// it; 99 when nothing did in time.
int RunEventLoop(const std::function<void()>& action) {
    QTimer::singleShot(0, action);
    // Gone with this call, so that it cannot end a later test's loop.
    const QObject deadline;
    QTimer::singleShot(kPatienceMs, &deadline, [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec();
}

#ifndef _WIN32
// Standard error into a file while it lives, for what the program prints.
class CapturedStderr {
public:
    explicit CapturedStderr(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() { Restore(); }
    QStringList Lines() {
        Restore();
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};
#endif

}  // namespace

class UpgradeQuitTest : public QObject {
    Q_OBJECT
private slots:
    void closeBoxAsksAndNoLetsTheUpgradeComplete();
    void closeQuestionFollowsTheUpgradeAndGoesWhenItEnds();
    void yesCancelsAtTheNextBlockThenQuits();
    void closingWithNoUpgradeRunningAsksNothing_data();
    void closingWithNoUpgradeRunningAsksNothing();
    void aSignalCancelsTheUpgradeSavesTheStateAndSaysWhere_data();
    void aSignalCancelsTheUpgradeSavesTheStateAndSaysWhere();
    void statusLineSaysWhatToDoAfterAnUpgradeThatDidNotComplete_data();
    void statusLineSaysWhatToDoAfterAnUpgradeThatDidNotComplete();
    void aCompletedUpgradeClearsTheNews();
    void aServoInItsBootloaderIsNamedAndAnUpgradeBringsItBack();
};

void UpgradeQuitTest::closeBoxAsksAndNoLetsTheUpgradeComplete() {
    testing::MessageRecorder messages;
    UpgradeApp u({});
    u.Write();
    // Before the event loop runs again: the upgrade's end cannot have come.
    u.app.Main().close();
    QCOMPARE(messages.Questions().size(), 1);
    const QString question = messages.Questions().front();
    QVERIFY2(question.contains(QStringLiteral("of %1 blocks written").arg(kBlocks)),
             qPrintable(question));
    QVERIFY2(question.contains("without working firmware"), qPrintable(question));
    QVERIFY(u.Page().TransferRunning());

    // The loop ends only when the test ends it: the answer quit nothing.
    QObject::connect(&u.Page(), &ServoTest::UpgradeEnded, &u.Page(),
                     [] { QCoreApplication::exit(7); });
    QCOMPARE(RunEventLoop([] {}), 7);
    QVERIFY(messages.Texts().isEmpty());
    QCOMPARE(u.app.Adapter().BlocksTaken(), kBlocks);
    const auto firmware = u.app.Adapter().ServoSnapshot().Firmware();
    for (int i = 0; i < kImageBytes; ++i)
        QCOMPARE(firmware[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i));
    QVERIFY(u.app.Main().isVisible());
    QCOMPARE(u.Status(), QString("upgrade done: the servo runs firmware 0x14 (V1.4)"));
}

// The question stays true while the upgrade goes on behind it: its count
// follows the blocks written, and when the upgrade ends it goes.
void UpgradeQuitTest::closeQuestionFollowsTheUpgradeAndGoesWhenItEnds() {
    testing::MessageRecorder messages;
    // Long enough to be watched: 96 blocks at full-speed timing.
    testing::SimApp app(testing::Options([](auto& o) { o.timing = sim::Timing::Full; }));
    app.ClickLauncher(kTestModeButton);
    QTemporaryDir dir;
    const QString path = dir.filePath("fw.hex");
    std::ofstream(path.toStdString(), std::ios::binary) << testing::HexImage(6144);
    {
        testing::FileAnswerer answer({path});
        ui::Control<QAbstractButton>(app.Main().TestPage(), kOpen)->click();
    }
    ServoTest& page = *app.Main().TestPage();
    QStringList seen;
    bool withdrawn = false;
    ui::SetQuestionHandler([&](const ui::MessageRequest& question) {
        seen << question.text;
        if (!question.live) return ui::Reply::No;
        // A question that never moved is seen as it was, and fails below.
        static_cast<void>(
            QTest::qWaitFor([&] { return question.live->Text() != seen.back(); }, kPatienceMs));
        seen << question.live->Text();
        withdrawn = QTest::qWaitFor([&] { return question.live->IsWithdrawn(); }, kPatienceMs);
        // Pressed after the upgrade has ended: nothing is left to quit for.
        return ui::Reply::Yes;
    });
    ui::Control<QAbstractButton>(&page, kWrite)->click();
    app.Main().close();
    ui::SetQuestionHandler({});
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen[0] != seen[1], qPrintable(seen.join(" / ")));
    QVERIFY2(seen[1].contains(" of 96 blocks written"), qPrintable(seen[1]));
    QVERIFY(withdrawn);
    QVERIFY(!page.TransferRunning());
    QVERIFY(app.Main().isVisible());
    QCOMPARE(app.Adapter().BlocksTaken(), 96);
}

void UpgradeQuitTest::yesCancelsAtTheNextBlockThenQuits() {
    testing::MessageRecorder messages;
    UpgradeApp u(StuckAtBlock3());
    u.Write();
    QVERIFY(u.WaitForTwoBlocks());
    messages.Answer(ui::Reply::Yes);
    QCOMPARE(RunEventLoop([&] { u.app.Main().close(); }), 0);

    QCOMPARE(messages.Questions().size(), 1);
    QVERIFY2(messages.Questions().front().contains(
                 QStringLiteral("(2 of %1 blocks written)").arg(kBlocks)),
             qPrintable(messages.Questions().front()));
    // The program ended after the transfer had, with the adapter back on the
    // test signal (output off), and without a box nobody would answer.
    QVERIFY(!u.Page().Upgrading());
    QVERIFY(messages.Texts().isEmpty());
    QCOMPARE(u.FirmwareBytes(), 2u * 64u);
    const auto line = u.app.Adapter().Pulse();
    QVERIFY(line.pulseMode);
    QVERIFY(!line.outputOn);
}

void UpgradeQuitTest::closingWithNoUpgradeRunningAsksNothing_data() {
    QTest::addColumn<bool>("upgradeFirst");
    QTest::newRow("no upgrade yet") << false;
    QTest::newRow("after one completed") << true;
}
void UpgradeQuitTest::closingWithNoUpgradeRunningAsksNothing() {
    QFETCH(bool, upgradeFirst);
    testing::MessageRecorder messages;
    UpgradeApp u({});
    if (upgradeFirst) {
        u.Write();
        QVERIFY(testing::WaitForLink(u.app.Main().Session()));
        QCOMPARE(u.app.Adapter().BlocksTaken(), kBlocks);
    }
    QCOMPARE(RunEventLoop([&] { u.app.Main().close(); }), 0);
    QVERIFY(messages.Questions().isEmpty());
}

void UpgradeQuitTest::aSignalCancelsTheUpgradeSavesTheStateAndSaysWhere_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("upgrading");
#ifndef _WIN32
    for (const auto& [name, number] : {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT},
                                       std::pair{"SIGHUP", SIGHUP}}) {
        QTest::addRow("%s during an upgrade", name) << number << true;
        QTest::addRow("%s with none", name) << number << false;
    }
#endif
}
void UpgradeQuitTest::aSignalCancelsTheUpgradeSavesTheStateAndSaysWhere() {
#ifdef _WIN32
    QSKIP("Windows has no termination signals to send");
#else
    QFETCH(int, signal);
    QFETCH(bool, upgrading);
    testing::MessageRecorder messages;
    QTemporaryDir dir;
    const QString state = dir.filePath("state.json");
    QStringList said;
    {
        UpgradeApp u(StuckAtBlock3(state.toStdString()));
        u.app.App().EndOnSignals();
        if (upgrading) {
            u.Write();
            QVERIFY(u.WaitForTwoBlocks());
        }
        CapturedStderr err(dir.filePath("stderr.txt"));
        QCOMPARE(RunEventLoop([signal] { ::raise(signal); }), 0);
        said = err.Lines();
        QVERIFY(!u.Page().Upgrading());
    }
    QVERIFY(messages.Questions().isEmpty());
    QVERIFY(messages.Texts().isEmpty());
    const QStringList upgradeLines = said.filter("upgrade");
    if (upgrading) {
        QCOMPARE(upgradeLines.size(), 1);
        QVERIFY2(upgradeLines.front().endsWith(
                     QStringLiteral(": upgrade cancelled after 2 of %1 blocks: the servo is left "
                                    "in its bootloader; upgrade it again")
                         .arg(kBlocks)),
                 qPrintable(upgradeLines.front()));
    } else {
        QVERIFY2(upgradeLines.isEmpty(), qPrintable(said.join('\n')));
    }

    // Saved on the way out, with what the bootloader had taken.
    QFile file(state);
    QVERIFY2(file.open(QIODevice::ReadOnly), "the state was saved");
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value("firmware").toString().size(), upgrading ? 2 * 64 * 2 : 0);
#endif
}

void UpgradeQuitTest::statusLineSaysWhatToDoAfterAnUpgradeThatDidNotComplete_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("cancel");  // CANCEL once two blocks are taken
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::newRow("cancelled") << "stuck=3" << true << "upgrade cancel"
                               << "upgrade cancelled after 2 of 5 blocks: the servo runs only its "
                                  "bootloader until an upgrade completes; upgrade again "
                                  "(7.Upgrade)";
    QTest::newRow("no servo") << "servo=none" << false << "upgrade error"
                              << "upgrade failed: no servo answered on ID 1: the servo's firmware "
                                 "is unchanged; try again (7.Upgrade)";
    // Replies: the ping, the start byte, blocks 1 and 2, then block 3's.
    QTest::newRow("a block unanswered")
        << "drop=5" << false << "upgrade error"
        << "upgrade failed at block 3 of 5: the servo runs only its bootloader until an upgrade "
           "completes; upgrade again (7.Upgrade)";
}
void UpgradeQuitTest::statusLineSaysWhatToDoAfterAnUpgradeThatDidNotComplete() {
    QFETCH(QString, fault);
    QFETCH(bool, cancel);
    QFETCH(QString, message);
    QFETCH(QString, status);
    testing::MessageRecorder messages;
    UpgradeApp u(std::get<sim::SimOptions>(sim::ParseSimOptions(fault.toStdString())));
    u.Write();
    if (cancel) {
        QVERIFY(u.WaitForTwoBlocks());
        u.Write();  // CANCEL
    }
    QVERIFY(testing::WaitForLink(u.app.Main().Session()));
    // The page's own message is as it always was; the window adds the rest.
    QCOMPARE(messages.Texts(), QStringList{message});
    QCOMPARE(u.Status(), status);
}

void UpgradeQuitTest::aCompletedUpgradeClearsTheNews() {
    testing::MessageRecorder messages;
    UpgradeApp u({});
    // Cancelled at once: before its first block or even before its turn.
    u.Write();
    u.Write();
    QVERIFY(testing::WaitForLink(u.app.Main().Session()));
    QCOMPARE(messages.Texts(), QStringList{"upgrade cancel"});
    QVERIFY2(u.Status().startsWith("upgrade cancelled"), qPrintable(u.Status()));
    u.Write();
    QVERIFY(testing::WaitForLink(u.app.Main().Session()));
    QCOMPARE(u.app.Adapter().BlocksTaken(), kBlocks);
    QCOMPARE(u.Status(), QString("upgrade done: the servo runs firmware 0x14 (V1.4)"));
}

// PROGRAM on a servo left half-flashed: the specified message, the
// bootloader named on the status line; an upgrade from the test page brings
// the servo back, and PROGRAM finds it.
void UpgradeQuitTest::aServoInItsBootloaderIsNamedAndAnUpgradeBringsItBack() {
    testing::MessageRecorder messages;
    UpgradeApp u(testing::Options([](auto& o) { o.bootloaderOnly = true; }));
    u.app.ClickTab(CServoMain::kProgramPage);
    QVERIFY(testing::WaitForLink(u.app.Main().Session()));
    QCOMPARE(messages.Texts(), QStringList{"No Find Servo!"});
    // The box keeps its text; why, and the way back, go beside it.
    const QString detail = messages.Requests().front().detail;
    QVERIFY2(detail.contains("answers only as its bootloader") && detail.contains("7.Upgrade"),
             qPrintable(detail));
    // Back on the test page, the status line still says what the servo runs.
    u.app.ClickTab(CServoMain::kTestPage);
    QVERIFY2(u.Status().contains("answers only as its bootloader"), qPrintable(u.Status()));
    QCOMPARE(u.app.Main().CurrentPage(), int(CServoMain::kTestPage));
    QVERIFY2(
        u.Status().contains("answers only as its bootloader") && u.Status().contains("7.Upgrade"),
        qPrintable(u.Status()));

    messages.Clear();
    u.Write();
    QVERIFY(testing::WaitForLink(u.app.Main().Session()));
    QCOMPARE(u.app.Adapter().BlocksTaken(), kBlocks);
    QCOMPARE(messages.Texts(), QStringList{});
    // Its settings went with its firmware: the status line says so, and how
    // to write saved ones back.
    QCOMPARE(u.Status(), QString("upgrade done: the servo runs firmware 0x14 (V1.4); its settings "
                                 "are the firmware's defaults: to write saved ones back, OPEN a "
                                 "parameter file on the program page, then WRITE"));
    u.app.ClickTab(CServoMain::kProgramPage);
    QVERIFY(testing::WaitForLink(u.app.Main().Session()));
    QCOMPARE(messages.Texts(), QStringList{});
    QCOMPARE(u.app.Main().CurrentPage(), int(CServoMain::kProgramPage));
}

QTEST_MAIN(UpgradeQuitTest)
#include "upgrade_quit_test.moc"
