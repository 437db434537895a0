// The test page's upgrade group on a simulated adapter: OPEN and its
// messages, the transfer on its worker, and what the page shows and holds
// off while it runs.

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "app/servo_main.h"
#include "firmware/firmware_image.h"
#include "pages/servo_test.h"
#include "support/endless_inputs.h"
#include "support/file_answerer.h"
#include "support/hex_image.h"
#include "support/page_session.h"
#include "support/patience.h"
#include "support/sim_app.h"
#include "support/sim_link.h"
#include "ui/captions.h"
#include "ui/control_id.h"
#include "ui/message.h"
#include "ui/text_progress_ctrl.h"

using namespace quandor;
using quandor::testing::HexImage;

namespace {

// Control IDs under which ui::Control finds the page's buttons and its bar.
enum : int {
    kFailSafe = 1030,
    kStart = 1027,
    kProgress = 1121,
    kOpen = 1122,
    kWrite = 1123,
};

// What the page showed when a message came up.
struct Shown {
    QString text;
    QString writeCaption;
    bool openEnabled;
};

// A test page on its own simulated link, without the main window around it. Each message is stored
// together with the WRITE caption and the state of OPEN at that moment, since the page may change
// both once the message is dismissed.
class Rig {
public:
    explicit Rig(sim::SimOptions options = {})
        : sl(std::move(options)), page(testing::Bound(session, sl.link.get(), &table)) {
        ui::SetMessageHandler([this](const ui::MessageRequest& m) {
            shown.push_back(
                {m.text, ui::PlainCaption(Button(kWrite)->text()), Button(kOpen)->isEnabled()});
        });
        page.Create(nullptr);
        page.show();
    }
    ~Rig() {
        // The session ends while the page, table and link are still there. The handler is removed
        // before the members go, because it holds this and writes to shown.
        session.Shutdown();
        ui::SetMessageHandler({});
    }

    QAbstractButton* Button(int id) { return ui::Control<QAbstractButton>(&page, id); }
    ui::CTextProgressCtrl* Bar() { return ui::Control<ui::CTextProgressCtrl>(&page, kProgress); }

    QString Write(const QString& name, const std::string& content) {
        const QString path = dir.filePath(name);
        // Binary mode keeps the bytes and line ends as given. The stream is a temporary, closed at
        // the end of the statement, so the file is complete before its path is returned.
        std::ofstream(path.toStdString(), std::ios::binary) << content;
        return path;
    }
    // Serves one click: the answerer is gone when this returns, so the dialog has to come up
    // within the click. A null path acts as a cancelled dialog.
    void Open(const QString& path) {
        testing::FileAnswerer answer({path});
        Button(kOpen)->click();
    }
    // Keeps the event loop running while it polls, so the page can receive the transfer's end;
    // false when the time runs out first.
    bool WaitForUpgrade() {
        return QTest::qWaitFor([this] { return !page.Upgrading(); }, quandor::testing::kPatienceMs);
    }
    QStringList Texts() const {
        QStringList out;
        for (const Shown& s : shown) out << s.text;
        return out;
    }

    // The order matters: page is built from session, sl and table, so they come before it, and as
    // members are destroyed in reverse it goes before them.
    QTemporaryDir dir;
    testing::SimLink sl;
    ServoTable table{};
    ui::AdapterSession session;
    ServoTest page;
    std::vector<Shown> shown;
};

}  // namespace

class UpgradePageTest : public QObject {
    Q_OBJECT
private slots:
    void openPreparesTheBarAndWrite() {
        Rig rig;
        // The answerer is made here rather than by Open(), so that the request can be looked at
        // afterwards.
        testing::FileAnswerer answer({rig.Write("fw.hex", HexImage(150))});
        rig.Button(kOpen)->click();
        QCOMPARE(answer.Requests().size(), 1u);
        QCOMPARE(answer.Requests()[0].defaultSuffix, QString("hex"));
        QVERIFY(answer.Requests()[0].filter.contains("*.hex"));
        QVERIFY(answer.Requests()[0].filter.contains("*.bin"));
        QCOMPARE(rig.Bar()->Lower(), 0);
        // 150 bytes make two full blocks of 64 and a part of a third: (150 + 63) / 64 = 3.
        QCOMPARE(rig.Bar()->Upper(), 3);
        QCOMPARE(rig.Bar()->Pos(), 0);
        QVERIFY(rig.Button(kWrite)->isEnabled());
        QVERIFY(rig.shown.empty());
    }

    // Each row is loaded after a good file. The texts are compared letter by letter, and a missing
    // file is worded differently for .hex and .bin.
    void failedLoadKeepsTheBarAndDisablesWrite_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");  // empty: the file is not written
        QTest::addColumn<QString>("message");
        QTest::newRow("missing hex") << "gone.hex"
                                     << ""
                                     << "Can not open file";
        QTest::newRow("missing bin") << "gone.bin"
                                     << ""
                                     << "Cannot open file";
        QTest::newRow("bad line") << "bad.hex"
                                  << ":0\n"
                                  << "hex file fromat error";
        QTest::newRow("no end record") << "cut.hex"
                                       << ":0180000012ED\n"
                                       << "hex file fromat error";
        // One byte more than 96 blocks of 64.
        QTest::newRow("long bin") << "big.bin" << QString(6145, 'x') << "bin file fromat error";
        // A well-formed file that yields no bytes gets a message of its own.
        QTest::newRow("only the end") << "end.hex"
                                      << ":00000001FF\n"
                                      << "The file holds no firmware data";
        QTest::newRow("other extension")
            << "fw.txt"
            << "text"
            << "Unknown firmware file type: choose a .hex or .bin file";
    }
    void failedLoadKeepsTheBarAndDisablesWrite() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, message);
        Rig rig;
        // A good file of (200 + 63) / 64 = 4 blocks comes first: only then do a disabled WRITE and
        // a bar still ending at 4 show what the failure did.
        rig.Open(rig.Write("good.hex", HexImage(200)));
        QVERIFY(rig.Button(kWrite)->isEnabled());
        const QString path =
            content.isEmpty() ? rig.dir.filePath(name) : rig.Write(name, content.toStdString());
        rig.Open(path);
        QCOMPARE(rig.Texts(), QStringList{message});
        QVERIFY(!rig.Button(kWrite)->isEnabled());
        QCOMPARE(rig.Bar()->Upper(), 4);
        // For the rows without content, the failed load must not have created the file either.
        QVERIFY(!content.isEmpty() || !QFile::exists(path));
    }

    // Neither hangs the window nor reads what no firmware file holds.
    void endlessInputsAreRefusedAtOnce() {
        for (const testing::EndlessInput& input : testing::EndlessInputs()) {
            // A fresh rig for each input, so that Texts() holds the message of this one alone.
            Rig rig;
            // UTF-16 both ways, so a directory name outside the local code page survives the
            // conversions.
            const std::filesystem::path path =
                input.make(std::filesystem::path(rig.dir.path().toStdU16String()), "fw.hex");
            rig.Open(QString::fromStdU16String(path.u16string()));
            QCOMPARE(rig.Texts(), QStringList{"Can not open file"});
            QVERIFY(!rig.Button(kWrite)->isEnabled());
            std::filesystem::remove(path);
        }
    }

    void cancelledDialogChangesNothing() {
        Rig rig;
        rig.Open(rig.Write("fw.bin", std::string(100, 'x')));
        rig.Open(QString());
        QVERIFY(rig.Button(kWrite)->isEnabled());
        // Still the first file's (100 + 63) / 64 = 2 blocks.
        QCOMPARE(rig.Bar()->Upper(), 2);
        QVERIFY(rig.shown.empty());
    }

    void writeSendsTheImageAndLeavesTheOutputOff() {
        // Block 2 is refused once: the bar steps only for taken blocks.
        Rig rig(testing::Options([](auto& o) { o.nakBlock = 2; }));
        rig.Open(rig.Write("fw.hex", HexImage(150)));
        // Made before the click, or the first of the two signals would be missed.
        QSignalSpy running(&rig.page, &ServoTest::UpgradeRunning);

        rig.Button(kWrite)->click();
        // Looked at before the event loop runs again, so that the end of a quick transfer cannot
        // have reset the controls yet.
        QCOMPARE(ui::PlainCaption(rig.Button(kWrite)->text()), QString("CANCEL"));
        QCOMPARE(ui::PlainCaption(rig.Button(kFailSafe)->text()), QString("ON"));
        for (int id : {kOpen, kFailSafe, kStart}) QVERIFY(!rig.Button(id)->isEnabled());
        QVERIFY(rig.WaitForUpgrade());

        QVERIFY(rig.shown.empty());
        QCOMPARE(ui::PlainCaption(rig.Button(kWrite)->text()), QString("WRITE"));
        QCOMPARE(rig.Bar()->Pos(), 3);
        QVERIFY(rig.Button(kOpen)->isEnabled());
        QVERIFY(rig.Button(kFailSafe)->isEnabled());
        QVERIFY2(!rig.Button(kStart)->isEnabled(), "signal controls wait for the fail-safe");
        QCOMPARE(running.size(), 2);
        QCOMPARE(running[0][0].toBool(), true);
        QCOMPARE(running[1][0].toBool(), false);

        const auto fw = rig.sl.sim->ServoSnapshot().Firmware();
        // Whole blocks arrive: 3 * 64 = 192 bytes, of which the image fills 150 and the byte after
        // them reads 0xFF. HexImage counts up from 0, so below 256 each byte equals its index.
        QCOMPARE(fw.size(), 192u);
        for (std::size_t i = 0; i < 150; ++i) QCOMPARE(fw[i], static_cast<std::uint8_t>(i));
        QCOMPARE(fw[150], 0xFF);
        const auto line = rig.sl.sim->Pulse();
        QVERIFY(line.pulseMode);
        QVERIFY(!line.outputOn);

        // The image stays loaded: WRITE starts another transfer at once.
        rig.Button(kWrite)->click();
        QVERIFY(rig.WaitForUpgrade());
        // 3 and not 6: the count covers the second transfer alone.
        QCOMPARE(rig.sl.sim->BlocksTaken(), 3);
        QVERIFY(rig.shown.empty());
    }

    // captionAtMessage pins the order of events: CANCEL means the message came up before the
    // button was set back to WRITE.
    void failuresShowTheirMessageInOrder_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("captionAtMessage");
        QTest::newRow("no servo") << "servo=none"
                                  << "upgrade error"
                                  << "WRITE";
        QTest::newRow("silent start") << "drop=2"
                                      << "upgrade error"
                                      << "CANCEL";
        QTest::newRow("unplugged") << "unplug=40"
                                   << "upgrade error"
                                   << "CANCEL";
    }
    void failuresShowTheirMessageInOrder() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(QString, captionAtMessage);
        const auto parsed = sim::ParseSimOptions(fault.toStdString());
        // std::get throws if the text was not parsed into options, so a mistyped fault cannot pass
        // for a working adapter.
        Rig rig(std::get<sim::SimOptions>(parsed));
        rig.Open(rig.Write("fw.hex", HexImage(300)));
        rig.Button(kWrite)->click();
        QVERIFY(rig.WaitForUpgrade());
        QCOMPARE(rig.Texts(), QStringList{message});
        QCOMPARE(rig.shown[0].writeCaption, captionAtMessage);
        QVERIFY2(!rig.shown[0].openEnabled, "held off until the adapter is restored");
        QCOMPARE(ui::PlainCaption(rig.Button(kWrite)->text()), QString("WRITE"));
        QVERIFY(rig.Button(kOpen)->isEnabled());
    }

    void cancelStopsEndlessRepeats() {
        Rig rig(testing::Options([](auto& o) { o.stuckBlock = 2; }));
        rig.Open(rig.Write("fw.hex", HexImage(300)));
        rig.Button(kWrite)->click();
        // Block 1 is taken and block 2 never is, so the count rests at 1 and the cancel lands
        // among the repeats.
        QTRY_VERIFY_WITH_TIMEOUT(rig.sl.sim->BlocksTaken() == 1, quandor::testing::kPatienceMs);
        rig.Button(kWrite)->click();  // CANCEL
        QVERIFY(rig.WaitForUpgrade());
        QCOMPARE(rig.Texts(), QStringList{"upgrade cancel"});
        QCOMPARE(rig.shown[0].writeCaption, QString("CANCEL"));
        QCOMPARE(rig.Bar()->Pos(), 1);
        QCOMPARE(ui::PlainCaption(rig.Button(kWrite)->text()), QString("WRITE"));
    }

    void tabStripWaitsForTheUpgrade() {
        testing::SimApp app(testing::Options([](auto& o) { o.stuckBlock = 2; }));
        app.ClickLauncher(1003);  // 1.TEST MODE
        ServoTest& page = *app.Main().TestPage();
        QTemporaryDir dir;
        const QString path = dir.filePath("fw.hex");
        std::ofstream(path.toStdString(), std::ios::binary) << HexImage(300);
        // Has to outlive the click on OPEN below, which asks it for the path.
        testing::FileAnswerer answer({path});
        // Swallows the message that the cancel brings up; a real box would wait for a person.
        ui::SetMessageHandler([](const ui::MessageRequest&) {});
        ui::Control<QAbstractButton>(&page, kOpen)->click();

        ui::Control<QAbstractButton>(&page, kWrite)->click();
        QTabBar* bar = app.Main().TabBar();
        QVERIFY(!bar->isEnabled());
        // Not ClickTab, which waits for the link: the upgrade holds it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(app.Main().CurrentPage(), 0);
        ui::Control<QAbstractButton>(&page, kWrite)->click();  // CANCEL
        QVERIFY(QTest::qWaitFor([&] { return !page.Upgrading(); }, quandor::testing::kPatienceMs));
        QVERIFY(app.Main().TabBar()->isEnabled());
        ui::SetMessageHandler({});
    }
};

QTEST_MAIN(UpgradePageTest)
#include "upgrade_page_test.moc"
