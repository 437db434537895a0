// The program page on a simulated servo: what its controls store, what its
// commands put on the wire and what they log.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "ops/identify.h"
#include "pages/servo_pg.h"
#include "support/endless_inputs.h"
#include "support/file_answerer.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/page_session.h"
#include "support/sim_link.h"
#include "table/parameter_file.h"
#include "ui/control_id.h"

using namespace quandor;

namespace {

// Control ids as the page knows them. The enum is unscoped so an id passes as a plain int, yet
// rows still write int(kPunch), because a QTest column of type int takes only an int. Some tests
// do arithmetic on ids: kDeadBand1 + 2 is the button that logs DeadBand:3, and kModeServo to
// kModeServo + 3 are the four mode buttons. kHigh, kMiddle and kLow are not consecutive, so they
// must be named one by one.
enum : int {
    kFailSafe = 1042,
    kDirection = 1043,
    kSave = 1070,
    kOpen = 1067,
    kReset = 1068,
    kTorqueLabel = 1078,
    kTorque = 1045,
    kPunch = 1008,
    kPowerSet = 1087,
    kMinPLabel = 1083,
    kMinP = 1076,
    kMaxPLabel = 1084,
    kMaxP = 1075,
    kCenPLabel = 1085,
    kCenP = 1074,
    kMinALabel = 1089,
    kMinA = 1079,
    kMaxALabel = 1096,
    kMaxA = 1080,
    kFsLabel = 1082,
    kFs = 1049,
    kEpaSet = 1088,
    kP = 1091,
    kAccD = 1158,
    kDccI = 1094,
    kRa = 1095,
    kAccDLabel = 1159,
    kDccILabel = 1160,
    kGainsSet = 1090,
    kCycleSet = 1092,
    kId = 1097,
    kIdSet = 1098,
    kOverload = 1119,
    kReload = 1138,
    kOverloadSet = 1120,
    kDeadBand1 = 1053,
    kHigh = 1058,
    kMiddle = 1059,
    kLow = 1061,
    kModeServo = 1145,
    kRead = 1071,
    kWrite = 1069,
    kLog = 1031,
};

// Rows describe their servo as comma-separated key=value text, such as "version=0x14,order=big";
// an empty text leaves every setting at the parser's default.
sim::SimOptions Sim(const QString& text) {
    return std::get<sim::SimOptions>(sim::ParseSimOptions(text.toStdString()));
}

// One page on its own simulated servo, entered as the main window enters it:
// identified for the program page, then shown.
class Rig {
public:
    // session is missing from this list but is still built before page, since members are
    // initialised in the order they are declared; page needs it, the link and the table ready.
    explicit Rig(const QString& sim = {})
        : sl(Sim(sim)),
          table(StartingTable()),
          page(testing::Bound(session, sl.link.get(), &table)) {
        page.Create(nullptr);
        // Without an identified servo no later check means anything, so the whole test program
        // stops here. A QVERIFY in a constructor would only leave the constructor, and the test
        // would run on.
        if (IdentifyServo(*sl.link, table, IdentifyMode::Program).result != IdentifyResult::Ok)
            qFatal("the simulated servo was not identified");
        page.ShowTable();
        page.show();
        // Clears the packets of identification, so Sent() and Received() start at zero for the
        // test. The simulator's count of replies for "drop=" is not restarted: "drop=5" hits the
        // first reply after this point.
        sl.sim->ClearLog();
        // Remembers how many lines the log already holds, so NewLog() returns just what the test
        // itself causes.
        logStart = Log().size();
    }
    // Runs before any member is destroyed, so the session shuts down while the page, the table and
    // the link it was bound to still exist.
    ~Rig() { session.Shutdown(); }

    template <class T = QWidget>
    T* Get(int id) {
        // The page keeps ownership of the control. A missing id ends the program rather than
        // returning null, so callers use the result unchecked.
        T* w = ui::Control<T>(&page, id);
        if (!w) qFatal("control %d missing", id);
        return w;
    }
    // A click returns once its exchange is queued; the test looks at the
    // page and the wire once it has run and shown its result.
    void Click(int id) {
        Get<QAbstractButton>(id)->click();
        Settle();
    }
    void Settle() {
        // A wait that fails would leave the test looking at a half-finished exchange, so it is
        // fatal rather than a failed check.
        if (!testing::WaitForLink(page.Session())) qFatal("the page's exchanges did not end");
    }
    // Tries the control as a label, then as a button, then as a line edit. An id of some other
    // kind of widget ends in Get's qFatal.
    QString Text(int id) {
        if (auto* label = ui::Control<QLabel>(&page, id)) return label->text();
        if (auto* button = ui::Control<QAbstractButton>(&page, id)) return button->text();
        return Get<QLineEdit>(id)->text();
    }
    // The user drags a slider to v.
    void Drag(int id, int v) { Get<QSlider>(id)->setSliderPosition(v); }
    // split keeps empty parts, so a blank line in the log counts as an entry and would show up in
    // a comparison.
    QStringList Log() { return page.LogText().split(u'\n'); }
    // The entries since the page was entered.
    QStringList NewLog() { return Log().mid(logStart); }
    int Sent() const { return static_cast<int>(sl.sim->Received().size()); }

    // The order of these members matters: page is bound to the link, the table and the session, so
    // it comes after them and is destroyed before them.
    testing::SimLink sl;
    ServoTable table;
    ui::AdapterSession session;
    ServoPG page;
    int logStart = 0;
};

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data is not a test but fills the
// rows for the slot of the same name, which then runs once per row. Apart from the first test,
// each builds a fresh Rig, so no table, log or servo state passes from one row to the next.
class ProgramPageTest : public QObject {
    Q_OBJECT
private slots:
    void pageStartsWithItsControls();
    void readShowsTheServo_data();
    void readShowsTheServo();
    void editsCheckTheirRange_data();
    void editsCheckTheirRange();
    void slidersCouple_data();
    void slidersCouple();
    void commandsSendAndLog_data();
    void commandsSendAndLog();
    void writeSendsTheWritableBlockInTheServosOrder();
    void writeKeepsAModeNoButtonShows();
    void filesSaveOpenAndReset();
    void openHoldsEndPointsToTheServosScheme_data();
    void openHoldsEndPointsToTheServosScheme();
    void fileRefusalsLeaveTheTable_data();
    void fileRefusalsLeaveTheTable();
    void endlessInputsAreRefusedAtOnce();
};

// Uses no Rig: neither Create nor ShowTable is called and no servo is identified, so what is
// checked here comes from constructing the page.
void ProgramPageTest::pageStartsWithItsControls() {
    testing::SimLink sl;
    ServoTable table = StartingTable();
    ui::AdapterSession session;
    ServoPG page(testing::Bound(session, sl.link.get(), &table));
    QCOMPARE(page.LogText(), QStringLiteral("Instructions:"));
    // The CRLF must end up as one line break and the new text must start on its own line, since
    // the other tests split the log at '\n' to count entries.
    page.AppendLog(QStringLiteral("one\r\ntwo"));
    QCOMPARE(page.LogText(), QStringLiteral("Instructions:\none\ntwo"));

    const int ids[] = {kFailSafe,  kDirection,   kSave,      kOpen, kReset,  kTorque,
                       kPunch,     kPowerSet,    kMinP,      kMaxP, kCenP,   kMinA,
                       kMaxA,      kFs,          kEpaSet,    kP,    kAccD,   kDccI,
                       kRa,        kGainsSet,    kCycleSet,  kId,   kIdSet,  kOverload,
                       kReload,    kOverloadSet, kDeadBand1, kHigh, kMiddle, kLow,
                       kModeServo, kRead,        kWrite,     kLog};
    page.resize(page.size());
    for (int id : ids) {
        QWidget* w = ui::FindControl(&page, id);
        QVERIFY2(w, qPrintable(QString::number(id)));
        // geometry() is given in the parent's coordinates, so this comparison and the one with the
        // log box hold for controls placed directly on the page.
        QVERIFY2(page.rect().contains(w->geometry()), qPrintable(QString::number(id)));
    }
    QVERIFY(!ui::FindControl(&page, kModeServo)->isEnabled());
    QVERIFY(!ui::FindControl(&page, kCycleSet)->isEnabled());
    // The log box runs down the right edge, beside every other control.
    const QRect log = ui::FindControl(&page, kLog)->geometry();
    // QRect::right() is the last column inside the rectangle, so a control may touch the log box
    // but not share a column with it.
    for (int id : ids)
        if (id != kLog) QVERIFY(ui::FindControl(&page, id)->geometry().right() < log.left());
}

void ProgramPageTest::readShowsTheServo_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<int>("address");  // a word the servo is given first
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("shown");  // id=text, in the order given
    QTest::addColumn<QStringList>("log");    // entries of READ
    QTest::addColumn<bool>("gainsEditable");

    const QStringList read = {"Read All Servo Data"};
    // 1023 is 0x03FF; read in the wrong byte order it would be 0xFF03, so the label shows whether
    // the servo's order was respected.
    QTest::newRow("0x14, big-endian torque")
        << "version=0x14,order=big" << int(reg::Torque) << 1023
        << QStringList{"1078=Torque:1023", "1083=MinP:900", "1084=MaxP:2100", "1085=CENP:1500",
                       "1159=D",           "1160=I",        "1042=OFF",       "1043=CW"}
        << read << false;
    // Under the relative scheme the servo holds MinP as a positive distance, 600, and only the
    // label puts the minus sign in front.
    QTest::newRow("0x15, relative scheme")
        << "version=0x15" << int(reg::MinPulse) << 600
        << QStringList{"1083=MinP:-600", "1084=MaxP:600", "1085=CENP:0", "1159=D"} << read << false;
    // The box is held to 511 while the read values are being shown, so the limit entry comes
    // before the entry for the read itself.
    QTest::newRow("0x20, punch too large")
        << "version=0x20" << int(reg::Punch) << 1000
        << QStringList{"1008=511", "1159=ACC", "1160=DCC", "1095=10", "1094=0"}
        << QStringList{"Limit:0 to 511", "Read All Servo Data"} << true;
    // The word is taken as signed: -3 falls below the range and becomes 0, instead of being seen
    // as 65533 and cut to 511.
    QTest::newRow("0x13, negative punch")
        << "version=0x13" << int(reg::Punch) << -3 << QStringList{"1008=0", "1159=ACC"}
        << QStringList{"Limit:0 to 511", "Read All Servo Data"} << true;
}

void ProgramPageTest::readShowsTheServo() {
    QFETCH(QString, sim);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, log);
    QFETCH(bool, gainsEditable);
    Rig rig(sim);
    // The word is changed behind the page's back, after identification, so the page can learn the
    // new value only through READ.
    rig.sl.sim->WithServo([&](auto& servo) {
        servo.SetWord(static_cast<std::uint8_t>(address), static_cast<std::int16_t>(value));
    });
    rig.Click(kRead);
    QCOMPARE(rig.NewLog(), log);
    for (const QString& pair : shown) {
        const int id = pair.section(u'=', 0, 0).toInt();
        // Takes everything after the first '=', so a shown text may itself contain that sign.
        QCOMPARE(rig.Text(id), pair.section(u'=', 1));
    }
    // The second and third gain boxes are editable under ACC/DCC and disabled under D/I.
    QCOMPARE(rig.Get(kDccI)->isEnabled(), gainsEditable);
    QCOMPARE(rig.Get(kRa)->isEnabled(), gainsEditable);
    QVERIFY(!rig.Get(kId)->isEnabled());
    QVERIFY(!rig.Get(kIdSet)->isEnabled());
    // The correction must reach the table too, not just the box, or a later write would send the
    // value out of range.
    QVERIFY(rig.table.Get16(reg::Punch) >= 0 && rig.table.Get16(reg::Punch) <= 511);
}

void ProgramPageTest::editsCheckTheirRange_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");  // true: typed key by key; else pasted
    QTest::addColumn<bool>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("stored");

    // "6" and "60" are within range; the third key makes 600, which is replaced by 511. That is
    // why one limit entry is expected, not three.
    QTest::newRow("punch 600 typed") << "" << int(kPunch) << "600" << true << "511"
                                     << QStringList{"Limit:0 to 511"} << int(reg::Punch) << 511;
    // The letter is refused, 1, 2 and 3 fill the box, and the 4 finds no room.
    QTest::newRow("punch takes only three digits")
        << "" << int(kPunch) << "12a34" << true << "123" << QStringList{} << int(reg::Punch) << 123;
    // An empty box stays empty, so the user can go on typing, while the table takes 0.
    QTest::newRow("P emptied") << "" << int(kP) << "" << false << "" << QStringList{}
                               << int(reg::PGainB) << 0;
    // This box accepts letters: the text stays "12a" and the table takes the leading number, 12.
    QTest::newRow("RA 12a on 0x20") << "version=0x20" << int(kRa) << "12a" << true << "12a"
                                    << QStringList{} << int(reg::Ra) << 12;
    // Pasted text can bring a minus sign; -5 is raised to 0, with one limit entry.
    QTest::newRow("RA -5 pasted on 0x13") << "version=0x13" << int(kRa) << "-5" << false << "0"
                                          << QStringList{"Limit:0 to 255"} << int(reg::Ra) << 0;
    QTest::newRow("overload 300") << "" << int(kOverload) << "300" << true << "255"
                                  << QStringList{"Limit:0 to 255"} << int(reg::OverloadTime) << 255;
}

void ProgramPageTest::editsCheckTheirRange() {
    QFETCH(QString, sim);
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(bool, keys);
    QFETCH(QString, shown);
    QFETCH(QStringList, log);
    QFETCH(int, address);
    QFETCH(int, stored);
    Rig rig(sim);
    auto* edit = rig.Get<QLineEdit>(id);
    if (keys) {
        // Empties the box first so the keys replace the old value instead of adding to it. This
        // passes through an empty text, which must log nothing.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, typed);
    } else {
        // setText changes the whole text in one step, as a paste does, without going through
        // single keys.
        edit->setText(typed);
    }
    QCOMPARE(edit->text(), shown);
    QCOMPARE(rig.NewLog(), log);
    const FieldRow* row = FindField(static_cast<std::uint8_t>(address));
    // The field's width decides how it is read: reading a one-byte field as a word would mix in
    // its neighbour.
    QCOMPARE(row->width == 2 ? rig.table.Get16(row->address) : rig.table[row->address], stored);
    // Edits stop at the table; nothing goes to the servo until a command button is clicked.
    QCOMPARE(rig.Sent(), 0);
}

void ProgramPageTest::slidersCouple_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QList<int>>("drags");  // slider id, position, ...
    QTest::addColumn<QStringList>("shown");

    // CENP stands at 1500, so a MaxP of 1200 would pass below it and is held at 1500.
    QTest::newRow("MaxP below CENP stops there")
        << "" << QList<int>{kMaxP, 1200} << QStringList{"1084=MaxP:1500"};
    // MaxP stands at 2100, which holds a CENP of 2400 at 2100.
    QTest::newRow("CENP beyond MaxP stops there")
        << "" << QList<int>{kCenP, 2400} << QStringList{"1085=CENP:2100"};
    // Raising MinA to 600 lifts FS to 600; lowering MinA to 100 leaves FS where it is, since 600
    // is still within range.
    QTest::newRow("MinA drags FS up, not back down")
        << "" << QList<int>{kMinA, 600, kMinA, 100} << QStringList{"1089=MinA:100", "1082=FS:600"};
    QTest::newRow("MaxA drags FS down")
        << "" << QList<int>{kMaxA, 400} << QStringList{"1096=MaxA:400", "1082=FS:400"};
    // The slider works with the positive distance, 450; the sign appears in the label alone.
    QTest::newRow("relative MinP keeps its sign")
        << "version=0x21" << QList<int>{kMinP, 450} << QStringList{"1083=MinP:-450"};
    QTest::newRow("torque") << "" << QList<int>{kTorque, 300} << QStringList{"1078=Torque:300"};
}

void ProgramPageTest::slidersCouple() {
    QFETCH(QString, sim);
    QFETCH(QList<int>, drags);
    QFETCH(QStringList, shown);
    Rig rig(sim);
    // Takes the list two by two, slider and position, in order; the order counts, as the second
    // MinA drag depends on the first.
    for (int i = 0; i + 1 < drags.size(); i += 2) rig.Drag(drags[i], drags[i + 1]);
    for (const QString& pair : shown) {
        const int id = pair.section(u'=', 0, 0).toInt();
        QCOMPARE(rig.Text(id), pair.section(u'=', 1));
    }
    // Thumbs stand where the table says.
    QCOMPARE(rig.Get<QSlider>(kFs)->value(), int(rig.table.Get16(reg::FailSafeAngle)));
    QCOMPARE(rig.Get<QSlider>(kMaxP)->value(), int(rig.table.Get16(reg::MaxPulse)));
    QCOMPARE(rig.Sent(), 0);
}

void ProgramPageTest::commandsSendAndLog_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("packets");

    // Each click moves on one state and sends one packet: ON, HOLD, then OFF again.
    QTest::newRow("fail-safe three times")
        << "" << QList<int>{kFailSafe, kFailSafe, kFailSafe}
        << QStringList{"Fail Safe:ON Set", "Fail Safe:HOLD Set", "Fail Safe:OFF Set"} << 3;
    QTest::newRow("direction") << "" << QList<int>{kDirection} << QStringList{"Direction:CCW Set"}
                               << 1;
    QTest::newRow("resolution") << "" << QList<int>{kHigh, kLow}
                                << QStringList{"Resolution:HIGHT", "Resolution:LOW"} << 2;
    // One choice takes two packets but makes a single log entry.
    QTest::newRow("dead band") << "" << QList<int>{kDeadBand1 + 2} << QStringList{"DeadBand:3 Set"}
                               << 2;
    QTest::newRow("power") << "" << QList<int>{kPowerSet}
                           << QStringList{"Torque:1023 Set", "Punch:0 Set"} << 2;
    // Five packets go out as under ACC/DCC, though only P and D are logged.
    QTest::newRow("gains under D/I send five")
        << "version=0x14" << QList<int>{kGainsSet} << QStringList{"P:100 Set", "D:5 Set"} << 5;
    QTest::newRow("gains under ACC/DCC")
        << "version=0x20" << QList<int>{kGainsSet}
        << QStringList{"P:100 Set", "ACC:5 Set", "DCC:0 Set", "RA:10 Set"} << 5;
    QTest::newRow("overload off") << "" << QList<int>{kOverloadSet}
                                  << QStringList{"Overload disable"} << 2;
    // Replies: the three EPA writes, the third dropped.
    QTest::newRow("EPA stops at a failed write")
        << "drop=7" << QList<int>{kEpaSet} << QStringList{"Write Servo Fail!"} << 3;
    // Reply 5 is the first one after the page is entered. One packet shows that a failed read is
    // not tried again.
    QTest::newRow("read fails") << "drop=5" << QList<int>{kRead} << QStringList{"Read Servo Fail!"}
                                << 1;
    // click() does nothing on a disabled button, so neither the log nor the wire may change.
    QTest::newRow("cycle and ID buttons do nothing")
        << "" << QList<int>{kCycleSet, kIdSet} << QStringList{} << 0;
}

void ProgramPageTest::commandsSendAndLog() {
    QFETCH(QString, sim);
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, log);
    QFETCH(int, packets);
    Rig rig(sim);
    for (int id : clicks) rig.Click(id);
    QCOMPARE(rig.NewLog(), log);
    QCOMPARE(rig.Sent(), packets);
    // Holds for every row: the button's caption must match the fail-safe state in the table,
    // whether or not the row clicked it.
    QCOMPARE(rig.Text(kFailSafe), QString::fromLatin1(FailSafeCaption(rig.table[reg::FailSafe])));
}

void ProgramPageTest::writeSendsTheWritableBlockInTheServosOrder() {
    Rig rig("order=big,id=4");
    rig.Drag(kTorque, 1023);
    // Address 4 lies below the first address sent, 6, so this value must not reach the wire.
    rig.table[4] = 0x77;  // never sent
    rig.Click(kWrite);
    QCOMPARE(rig.NewLog(), QStringList{"Write All Servo Data"});
    const auto sent = rig.sl.sim->Received();
    // QCOMPARE needs both sides of the same type, hence the size_t and the int casts below. If
    // nothing was sent, the test returns here, before sent[0] is touched.
    QCOMPARE(sent.size(), std::size_t{1});
    // Six leading bytes, 44 table bytes for addresses 6 to 49, and one closing byte.
    QCOMPARE(sent[0].size(), std::size_t{51});
    QCOMPARE(int(sent[0][2]), 4);
    QCOMPARE(int(sent[0][5]), 6);  // first address
    // Table bytes start at packet index 6 with address 6, so address a sits at 6 + a - 6. Torque
    // at 19 and 20 goes out high byte first: 1023 is 0x03, 0xFF.
    QCOMPARE(int(sent[0][6 + 19 - 6]), 0x03);
    QCOMPARE(int(sent[0][6 + 20 - 6]), 0xFF);
    QCOMPARE(int(rig.sl.sim->ServoSnapshot().Word(reg::Torque)), 1023);
}

void ProgramPageTest::writeKeepsAModeNoButtonShows() {
    Rig rig;
    rig.sl.sim->WithServo([&](sim::SimServo& servo) { servo.SetReg(reg::CycleMode, 6); });
    rig.Click(kRead);
    // Mode 6 belongs to none of the four buttons, so none may look chosen.
    for (int id = kModeServo; id < kModeServo + 4; ++id)
        QVERIFY(!rig.Get<QRadioButton>(id)->isChecked());
    // The write sends the mode along with the rest, so it must come from the table; taking it from
    // the buttons would lose the 6.
    rig.Click(kWrite);
    QCOMPARE(int(rig.sl.sim->ServoSnapshot().Reg(reg::CycleMode)), 6);
}

void ProgramPageTest::filesSaveOpenAndReset() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dat"));
    Rig rig("version=0x21");
    rig.Drag(kCenP, -120);
    rig.Get<QLineEdit>(kRa)->setText(QStringLiteral("33"));
    // A copy by value, so neither RESET nor OPEN can alter what the table is compared with at the
    // end.
    const ServoTable saved = rig.table;
    // One path for each file dialog, the first for SAVE and the second for OPEN. The answerer must
    // exist before the clicks, as nobody is there to answer a dialog.
    testing::FileAnswerer files({path, path});
    testing::MessageRecorder messages;
    rig.Click(kSave);
    QCOMPARE(QFile(path).size(), qint64{50});
    QCOMPARE(files.Requests().at(0).defaultSuffix, QStringLiteral("dat"));
    QCOMPARE(files.Requests().at(0).filter, QStringLiteral("Servo Files (*.dat)"));

    rig.Click(kReset);
    // Shows that RESET really replaced the saved values; otherwise the OPEN below could pass
    // without restoring anything.
    QCOMPARE(rig.Text(kCenPLabel), QStringLiteral("CENP:0"));
    QCOMPARE(rig.Text(kMaxPLabel), QStringLiteral("MaxP:600"));
    rig.Click(kOpen);
    QCOMPARE(rig.Text(kCenPLabel), QStringLiteral("CENP:-120"));
    QCOMPARE(rig.Text(kRa), QStringLiteral("33"));
    QVERIFY(rig.table.bytes == saved.bytes);
    QCOMPARE(messages.Texts(), QStringList{});
    QCOMPARE(rig.Sent(), 0);
}

void ProgramPageTest::openHoldsEndPointsToTheServosScheme_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<int>("fileVersion");
    QTest::addColumn<QList<int>>("file");   // MaxPulse, MinPulse, CenterPulse
    QTest::addColumn<QList<int>>("shown");  // the same after OPEN

    // Same family, other scheme: the page holds the file's end points to the
    // connected servo's ranges.
    QTest::newRow("absolute file, relative servo")
        << "version=0x15" << 0x14 << QList<int>{2100, 900, 1500} << QList<int>{900, 900, 200};
    // The centre rises from 0 to the absolute minimum of 500; MinP may not lie above the centre,
    // so 600 drops to 500, while MaxP keeps 600.
    QTest::newRow("relative file, absolute servo")
        << "version=0x14" << 0x15 << QList<int>{600, 600, 0} << QList<int>{600, 500, 500};
    QTest::newRow("absolute, in order")
        << "version=0x14" << 0x14 << QList<int>{2100, 900, 1500} << QList<int>{2100, 900, 1500};
    // The centre wins: MaxP is raised from 1000 to 1500 and MinP lowered from 2000 to 1500.
    QTest::newRow("absolute, out of order")
        << "version=0x14" << 0x14 << QList<int>{1000, 2000, 1500} << QList<int>{1500, 1500, 1500};
    QTest::newRow("absolute, beyond 500..2500")
        << "version=0x13" << 0x14 << QList<int>{2600, 400, 1500} << QList<int>{2500, 500, 1500};
}

void ProgramPageTest::openHoldsEndPointsToTheServosScheme() {
    QFETCH(QString, sim);
    QFETCH(int, fileVersion);
    QFETCH(QList<int>, file);
    QFETCH(QList<int>, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.dat"));
    QByteArray bytes(50, '\0');
    bytes[2] = static_cast<char>(fileVersion);
    const std::uint8_t addresses[] = {reg::MaxPulse, reg::MinPulse, reg::CenterPulse};
    for (int i = 0; i < 3; ++i) {
        // The file holds words low byte first: 2100 is 0x0834 and is stored as 0x34, 0x08.
        const auto word = static_cast<std::uint16_t>(file[i]);
        bytes[addresses[i]] = static_cast<char>(word & 0xFF);
        bytes[addresses[i] + 1] = static_cast<char>(word >> 8);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing flushes the bytes to disk before OPEN reads the same path.
    f.close();

    Rig rig(sim);
    testing::FileAnswerer files({path});
    testing::MessageRecorder messages;
    rig.Click(kOpen);
    QCOMPARE(messages.Texts(), QStringList{});
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    QCOMPARE((QList<int>{rig.table.Get16(reg::MaxPulse), rig.table.Get16(reg::MinPulse),
                         rig.table.Get16(reg::CenterPulse)}),
             shown);
    // Read after OPEN, so it also requires that the table still names a version of the servo's
    // scheme, not that of the file.
    const bool relative = PulseSchemeFor(rig.table[reg::FirmwareVersion]) == PulseScheme::Relative;
    QCOMPARE(rig.Text(kMaxPLabel), QStringLiteral("MaxP:%1").arg(shown[0]));
    QCOMPARE(rig.Text(kMinPLabel),
             (relative ? QStringLiteral("MinP:-%1") : QStringLiteral("MinP:%1")).arg(shown[1]));
    QCOMPARE(rig.Text(kCenPLabel), QStringLiteral("CENP:%1").arg(shown[2]));
    QCOMPARE(rig.Get<QSlider>(kMaxP)->value(), shown[0]);
    QCOMPARE(rig.Get<QSlider>(kCenP)->value(), shown[2]);
    QCOMPARE(rig.Sent(), 0);
}

void ProgramPageTest::fileRefusalsLeaveTheTable_data() {
    QTest::addColumn<QString>("sim");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("contents");  // empty: no file at all
    QTest::addColumn<QString>("message");

    QByteArray v1f(50, '\0');
    v1f[2] = 0x1F;
    QByteArray v50(50, '\0');
    v50[2] = 0x50;
    QTest::newRow("missing") << "" << int(kOpen) << QByteArray() << "Cannot open file";
    // The bytes are all 0x14, so the version byte would read as 0x14; it is the length that gets
    // the file refused.
    QTest::newRow("short") << "" << int(kOpen) << QByteArray(10, '\x14')
                           << "The file holds 10 bytes; a parameter file has 50.";
    QTest::newRow("0x1F on 0x20") << "version=0x20" << int(kOpen) << v1f
                                  << "Firmware Version error";
    // File and servo carry the same version here, so a match alone does not make a file
    // acceptable.
    QTest::newRow("0x50 on 0x50") << "version=0x50" << int(kOpen) << v50
                                  << "Firmware Version error";
    QTest::newRow("save onto a folder")
        << "" << int(kSave) << QByteArray() << "An error occurred while writing";
}

void ProgramPageTest::fileRefusalsLeaveTheTable() {
    QFETCH(QString, sim);
    QFETCH(int, button);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dat"));
    if (!contents.isEmpty()) {
        // The file closes at the end of this block, so its contents are on disk before the page
        // opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    // A folder where the file should go: the save cannot replace it.
    if (button == kSave) QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("p.dat")));
    Rig rig(sim);
    const ServoTable before = rig.table;
    testing::FileAnswerer files({path});
    testing::MessageRecorder messages;
    rig.Click(button);
    QCOMPARE(messages.Texts().size(), 1);
    // Only the start is compared, so the message may go on with further detail.
    QVERIFY2(messages.Texts().at(0).startsWith(message), qPrintable(messages.Texts().at(0)));
    QVERIFY(rig.table.bytes == before.bytes);
    QFile f(path);
    // A refused OPEN must also leave the file itself as it was.
    if (!contents.isEmpty() && f.open(QIODevice::ReadOnly)) QCOMPARE(f.readAll(), contents);
}

// OPEN neither hangs the window nor reads what no parameter file holds.
void ProgramPageTest::endlessInputsAreRefusedAtOnce() {
    for (const testing::EndlessInput& input : testing::EndlessInputs()) {
        QTemporaryDir dir;
        // The path travels as UTF-16 in both directions, so a folder name outside the local 8-bit
        // encoding survives.
        const std::filesystem::path path =
            input.make(std::filesystem::path(dir.path().toStdU16String()), "p.dat");
        Rig rig("");
        const ServoTable before = rig.table;
        testing::FileAnswerer files({QString::fromStdU16String(path.u16string())});
        testing::MessageRecorder messages;
        rig.Click(kOpen);
        // An input without an end cannot be measured by reading it through, so the refusal is the
        // one for opening, not the one that reports a length.
        QCOMPARE(messages.Texts(), QStringList{"Cannot open file"});
        QVERIFY(rig.table.bytes == before.bytes);
    }
}

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this .cpp and its generated code has to see that
// declaration.
QTEST_MAIN(ProgramPageTest)
#include "program_page_test.moc"
