// The main window after a bumped cable: actions fail as usual while the
// adapter is away, each after one search; the next action once it is back
// opens it again without a restart and
// sets it back to the bus first, and the status text under the pages says
// which it is.

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "app/servo_main.h"
#include "pages/servo_pg.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/sim_app.h"
#include "ui/control_id.h"

using namespace quandor;
using namespace quandor::testing;

namespace {

constexpr int kProgramModeButton = 1004;
constexpr int kRead = 1071;
constexpr auto kReplug = std::chrono::milliseconds(1000);

const QString kConnected = QStringLiteral("adapter connected");
const QString kUnplugged = QStringLiteral("adapter unplugged: the next action looks for it");

}  // namespace

class AdapterReplugTest : public QObject {
    Q_OBJECT
private slots:
    void nextActionOpensTheAdapterAgain();
};

void AdapterReplugTest::nextActionOpensTheAdapterAgain() {
    sim::SimOptions options;
    options.unplugAfter = 60;  // a few READs after the program page was entered
    options.replugMs = static_cast<int>(kReplug.count());
    SimApp app(options);
    MessageRecorder messages;
    CServoMain& main = app.Main();
    QCOMPARE(main.AdapterStatus()->text(), QStringLiteral("adapter not connected"));

    app.ClickLauncher(kProgramModeButton);
    QCOMPARE(main.CurrentPage(), int(CServoMain::kProgramPage));
    QTRY_COMPARE(main.AdapterStatus()->text(), kConnected);
    QVERIFY(main.AdapterStatus()->isVisible());

    ServoPG* page = main.ProgramPage();
    auto* read = ui::Control<QAbstractButton>(page, kRead);
    QVERIFY(read);
    auto lastEntry = [page] { return page->LogText().split(u'\n').last(); };
    // A click only queues its READ on the link worker: wait for it to be shown.
    auto clickRead = [&] {
        read->click();
        QVERIFY(WaitForLink(main.Session()));
    };
    // The unplug may cut a reply short, which looks like a silent servo; the
    // next request then finds the adapter gone.
    for (int i = 0; i < 20 && main.AdapterStatus()->text() == kConnected; ++i) {
        clickRead();
        main.UpdateAdapterStatus();
    }
    QCOMPARE(lastEntry(), QStringLiteral("Read Servo Fail!"));
    QTRY_COMPARE(main.AdapterStatus()->text(), kUnplugged);

    // Still away: the action fails as usual, after one search.
    const int searches = app.OpenCalls();
    clickRead();
    QCOMPARE(lastEntry(), QStringLiteral("Read Servo Fail!"));
    // (the look of the idle window may have searched too)
    const int afterFailed = app.OpenCalls();
    QVERIFY(afterFailed > searches);
    QCOMPARE(main.AdapterStatus()->text(), kUnplugged);

    app.Adapter().Clock().Skip(kReplug);
    clickRead();
    QCOMPARE(lastEntry(), QStringLiteral("Read All Servo Data"));
    QVERIFY(app.OpenCalls() > afterFailed);
    QTRY_COMPARE(main.AdapterStatus()->text(),
                 QStringLiteral("adapter connected again: bus restored"));
    QVERIFY(messages.Texts().isEmpty());
}

QTEST_MAIN(AdapterReplugTest)
#include "adapter_replug_test.moc"
