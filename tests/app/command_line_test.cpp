// The program's command line: the simulator's option with and without its
// list, the position tab, and what is refused.

#include "app/command_line.h"

#include <QTest>

using quandor::CommandLine;
using quandor::ParseCommandLine;
using Action = CommandLine::Action;

// Test data travels by metatype, so the Action column in answersWithText_data needs the enum
// declared as one.
Q_DECLARE_METATYPE(Action)

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void answersWithText_data();
    void answersWithText();
    void simulateProblemNeedsNoParser();
};

void CommandLineTest::parses_data() {
    // The column names are looked up as strings in parses(), and each row streams its values in
    // this order with exactly these types.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<bool>("adapterPresent");
    QTest::addColumn<bool>("servoPresent");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("positionTab");

    // Rows that name no version expect 0x14, which simOptions holds even when nothing is
    // simulated.
    QTest::newRow("nothing: the real adapter")
        << QStringList{} << false << true << true << 0x14 << false;
    QTest::newRow("--simulate alone")
        << QStringList{"--simulate"} << true << true << true << 0x14 << false;
    QTest::newRow("--simulate= empty list")
        << QStringList{"--simulate="} << true << true << true << 0x14 << false;
    QTest::newRow("no adapter") << QStringList{"--simulate=adapter=none"} << true << false << true
                                << 0x14 << false;
    // Items are split at commas and each changes only its own option: servo=none clears
    // servoPresent, version=0x11 is read as hexadecimal, and adapterPresent stays true.
    QTest::newRow("several options") << QStringList{"--simulate=servo=none,version=0x11"} << true
                                     << true << false << 0x11 << false;
    QTest::newRow("position tab, either order")
        << QStringList{"--position-tab", "--simulate=servo=none"} << true << true << false << 0x14
        << true;
}

void CommandLineTest::parses() {
    QFETCH(QStringList, args);
    // The parser takes the program's name as the first argument, which the rows leave out.
    args.prepend(QStringLiteral("quandor"));
    const CommandLine line = ParseCommandLine(args);
    // QCOMPARE returns on failure, so a refused command line stops here before its options are
    // compared.
    QCOMPARE(line.action, Action::Run);
    QTEST(line.options.simulate, "simulate");
    QTEST(line.options.simOptions.adapterPresent, "adapterPresent");
    QTEST(line.options.simOptions.servoPresent, "servoPresent");
    // QTEST fetches the column as the type of its first argument, so the cast has to match the int
    // column.
    QTEST(int(line.options.simOptions.version), "version");
    QTEST(line.options.positionTab, "positionTab");
}

void CommandLineTest::answersWithText_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("textHas");

    QTest::newRow("bad simulator item")
        << QStringList{"--simulate=bogus"} << Action::Error << "bogus";
    QTest::newRow("bad simulator value")
        << QStringList{"--simulate=id=300"} << Action::Error << "id";
    // The list belongs to the option only after "=". Here servo=none is an argument of its own,
    // and it must be refused rather than dropped, or the simulator would start with a servo
    // present.
    QTest::newRow("options after a space")
        << QStringList{"--simulate", "servo=none"} << Action::Error << "servo=none";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << Action::Error << "frobnicate";
    QTest::newRow("help names the simulator's keys")
        << QStringList{"--help"} << Action::Help << "adapter=none";
    QTest::newRow("help names the position tab")
        << QStringList{"-h"} << Action::Help << "--position-tab";
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << "";
}

void CommandLineTest::answersWithText() {
    QFETCH(QStringList, args);
    QFETCH(QString, textHas);
    args.prepend(QStringLiteral("quandor"));
    const CommandLine line = ParseCommandLine(args);
    QTEST(line.action, "action");
    // Only a fragment is looked for, so the wording around it may change; a failure prints the
    // whole text.
    QVERIFY2(line.text.contains(textHas), qPrintable(line.text));
}

// SimulateProblem judges the simulator's option alone: --frobnicate, an error to ParseCommandLine,
// gives no problem here, while a bad value in the list is named in the text returned.
void CommandLineTest::simulateProblemNeedsNoParser() {
    QCOMPARE(quandor::SimulateProblem({"quandor", "--frobnicate"}), QString());
    QCOMPARE(quandor::SimulateProblem({"quandor", "--simulate"}), QString());
    QVERIFY(quandor::SimulateProblem({"quandor", "--simulate=timing=warp"}).contains("warp"));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
