// What a screen reader finds in the windows: every control the keyboard can
// reach has a name of its own in its window, and the controls whose caption
// or picture holds a state say that state.

#include <QAbstractButton>
#include <QAccessible>
#include <QMap>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "pages/robot_dlg.h"
#include "pages/servo_test.h"
#include "support/file_answerer.h"
#include "support/hex_image.h"
#include "support/link_wait.h"
#include "support/message_recorder.h"
#include "support/sim_app.h"
#include "ui/control_id.h"
#include "ui/position_chart.h"
#include "ui/text_progress_ctrl.h"

using namespace quandor;
using namespace quandor::testing;

namespace {

enum : int {
    kTestModeButton = 1003,
    kStart = 1027,
    kFailSafe = 1030,
    kProgress = 1121,
    kOpen = 1122,
};

struct Reached {
    QString name;
    QString description;
    QString who;  // the widget's object name, to say which one
};

// Every focusable object under iface, hidden pages included.
void Walk(QAccessibleInterface* iface, QList<Reached>& out) {
    if (!iface || !iface->isValid()) return;
    if (iface->state().focusable) {
        const QObject* object = iface->object();
        // The parts of the tab strip (its tabs, and the scroll buttons Qt
        // keeps hidden in it) are the strip's, not controls of their own.
        const bool part = !object || qobject_cast<const QTabBar*>(object->parent());
        out.append({iface->text(QAccessible::Name), iface->text(QAccessible::Description),
                    part ? QString() : object->objectName()});
    }
    for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), out);
}

QList<Reached> Focusable(QWidget* window) {
    QList<Reached> out;
    Walk(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

QString NameOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}
QString DescriptionOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void everyControlHasANameOfItsOwn_data();
    void everyControlHasANameOfItsOwn();
    void buttonsThatHoldAStateSayIt();
    void theBarAndTheChartCarryTheirValue();
};

void AccessibilityTest::everyControlHasANameOfItsOwn_data() {
    QTest::addColumn<bool>("main");
    QTest::addColumn<int>("atLeast");  // so that an empty walk cannot pass
    QTest::newRow("launcher") << false << 3;
    // The three pages are children of the main window, shown or not.
    QTest::newRow("main window") << true << 70;
}

void AccessibilityTest::everyControlHasANameOfItsOwn() {
    QFETCH(bool, main);
    QFETCH(int, atLeast);
    SimApp app({}, true);
    QWidget* window = main ? static_cast<QWidget*>(&app.Main()) : &app.Launcher();

    const QList<Reached> reached = Focusable(window);
    QVERIFY2(reached.size() >= atLeast, qPrintable(QString::number(reached.size())));
    QMap<QString, QString> seen;
    for (const Reached& r : reached) {
        QVERIFY2(!r.name.trimmed().isEmpty(), qPrintable(r.who + " has no name"));
        // A tab's name the strip itself repeats for its current tab.
        if (r.who.isEmpty()) continue;
        QVERIFY2(!seen.contains(r.name), qPrintable(QStringLiteral("%1 and %2 are both \"%3\"")
                                                        .arg(seen.value(r.name), r.who, r.name)));
        seen.insert(r.name, r.who);
        // The strip reads out its current tab's; every other control its own.
        if (r.who != QStringLiteral("tabBar"))
            QVERIFY2(!r.description.trimmed().isEmpty(), qPrintable(r.who + " has no description"));
    }
}

void AccessibilityTest::buttonsThatHoldAStateSayIt() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    ServoTest* page = app.Main().TestPage();
    auto* start = ui::Control<QAbstractButton>(page, kStart);
    auto* failSafe = ui::Control<QAbstractButton>(page, kFailSafe);
    QCOMPARE(NameOf(start), QStringLiteral("Pattern, START"));
    QCOMPARE(NameOf(failSafe), QStringLiteral("Fail-safe test signal, OFF"));

    start->click();
    QVERIFY(WaitForLink(page->Session()));
    QCOMPARE(NameOf(start), QStringLiteral("Pattern, STOP"));
    start->click();
    failSafe->click();
    QVERIFY(WaitForLink(page->Session()));
    QCOMPARE(NameOf(start), QStringLiteral("Pattern, START"));
    QCOMPARE(NameOf(failSafe), QStringLiteral("Fail-safe test signal, ON"));
}

void AccessibilityTest::theBarAndTheChartCarryTheirValue() {
    MessageRecorder messages;
    SimApp app;
    app.ClickLauncher(kTestModeButton);
    ServoTest* page = app.Main().TestPage();
    auto* bar = ui::Control<ui::CTextProgressCtrl>(page, kProgress);
    QCOMPARE(NameOf(bar), QStringLiteral("Upgrade progress"));

    QTemporaryDir dir;
    const QString path = dir.filePath("fw.hex");
    std::ofstream(path.toStdString(), std::ios::binary) << HexImage(300);
    FileAnswerer answer({path});
    ui::Control<QAbstractButton>(page, kOpen)->click();
    QCOMPARE(DescriptionOf(bar), bar->Text());
    QCOMPARE(DescriptionOf(bar), QStringLiteral("0%"));
    bar->SetPos(2);
    QCOMPARE(DescriptionOf(bar), QStringLiteral("40%"));
    bar->SetWindowText(QStringLiteral("upgrade cancel"));
    QCOMPARE(DescriptionOf(bar), QStringLiteral("upgrade cancel"));

    ui::PositionChart chart;
    chart.Reset(100, 900);
    QVERIFY(!NameOf(&chart).isEmpty());
    QCOMPARE(DescriptionOf(&chart), QStringLiteral("limits 100 to 900"));
    chart.AddSample(20, 512, 700);
    QCOMPARE(DescriptionOf(&chart), QStringLiteral("position 512, goal 700, limits 100 to 900"));
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
