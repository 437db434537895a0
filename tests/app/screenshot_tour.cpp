// Takes the pictures of the user guide and the README: the program on its
// simulated adapter, driven through the same seams as the window tests
// (control IDs, the message and file-dialog seams), each picture taken once
// the window shows what it is about. Run by scripts/screenshots.sh under a
// virtual display: screenshot_tour OUTPUT_FOLDER [--during-jobs | --replug |
// --bootloader | --dark]

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/quandor_app.h"
#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "pages/robot_dlg.h"
#include "pages/servo_pg.h"
#include "pages/servo_test.h"
#include "transport/transport_choice.h"
#include "ui/control_id.h"
#include "ui/file_dialogs.h"
#include "ui/message.h"
#include "ui/text_progress_ctrl.h"

using namespace quandor;

namespace {

enum : int {
    kTestModeButton = 1003,
    kWidth900 = 1014,
    kWidth1800 = 1017,
    kProgramModeButton = 1004,
    kReadButton = 1071,
    kCycleCheck = 1114,
    kStartButton = 1110,
    kGoalLabel = 1106,
    kProgress = 1121,
    kOpenFirmware = 1122,
    kWriteFirmware = 1123,
};

constexpr int kDeadlineMs = 60000;

QDir output;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "screenshot_tour: %s\n", what);
    std::exit(1);
}

void WaitFor(const std::function<bool()>& done, const char* what) {
    if (!QTest::qWaitFor(done, kDeadlineMs)) Fail(what);
}

void WaitShown(QWidget* window, const char* what) {
    WaitFor([window] { return window->isVisible(); }, what);
    if (!QTest::qWaitForWindowExposed(window, kDeadlineMs)) Fail(what);
    QCoreApplication::processEvents();
}

void Save(QWidget* window, const char* name) {
    WaitShown(window, name);
    const QString path = output.filePath(QString::fromLatin1(name));
    if (!window->grab().save(path)) Fail(name);
    std::printf("%s\n", qPrintable(path));
}

template <class T = QAbstractButton>
T* Get(QWidget* parent, int id) {
    T* control = ui::Control<T>(parent, id);
    if (!control) Fail("a control is missing");
    return control;
}

void Click(QWidget* parent, int id) {
    QTest::mouseClick(Get(parent, id), Qt::LeftButton);
}

void ClickTab(CServoMain& main, int index) {
    QTabBar* bar = main.TabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// A page change, up to the end of the page's own entry (its identification):
// until then the window takes no clicks.
void SwitchTo(CServoMain& main, int index, const char* what) {
    ClickTab(main, index);
    WaitFor([&] { return main.CurrentPage() == index; }, what);
    WaitFor([&] { return !main.Session().Busy(); }, what);
}

StartOptions Simulated(sim::SimOptions sim) {
    StartOptions options;
    options.simulate = true;
    options.simOptions = std::move(sim);
    options.positionTab = true;
    return options;
}

TransportFactory NoRealAdapter() {
    return [] { return std::unique_ptr<HidTransport>(); };
}

// With --dark: the tour of the pages under a dark palette, as a desktop in a
// dark theme gives it, to see that everything reads there too.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(45, 45, 45));
    p.setColor(QPalette::Dark, QColor(25, 25, 25));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    return p;
}

// Where each window sits on the screen, to see that it fits.
void SayWhereTheWindowsAre(QWidget* window, const char* name) {
    const QRect frame = window->frameGeometry();
    const QRect room = window->screen()->availableGeometry();
    std::printf("%s: %dx%d at %d,%d on %dx%d at scale %.2f: %s\n", name, frame.width(),
                frame.height(), frame.x(), frame.y(), room.width(), room.height(),
                window->devicePixelRatioF(), room.contains(frame) ? "fits" : "DOES NOT FIT");
}

// The launcher, then each page of the main window.
void TourOfThePages() {
    sim::SimOptions sim;
    sim.timing = sim::Timing::Low;  // the upgrade runs as long as on a real adapter
    CQuandorApp app(Simulated(sim), NoRealAdapter());
    if (!app.InitInstance()) Fail(app.StartError().c_str());
    CServoMain& main = *app.MainWindow();
    QStringList messages;
    ui::SetMessageHandler([&](const ui::MessageRequest& m) { messages << m.text; });

    Save(app.Launcher(), "launcher.png");
    SayWhereTheWindowsAre(app.Launcher(), "launcher");

    Click(app.Launcher(), kTestModeButton);
    Save(&main, "test-page.png");
    SayWhereTheWindowsAre(&main, "main window on the test page");

    SwitchTo(main, CServoMain::kProgramPage, "program page");
    ServoPG* program = main.ProgramPage();
    const QString logBefore = program->LogText();
    Click(program, kReadButton);
    WaitFor([&] { return program->LogText() != logBefore; }, "READ");
    Save(&main, "program-page.png");

    SwitchTo(main, CServoMain::kPositionPage, "position page");
    CRobotDlg* position = main.PositionPage();
    Get<QCheckBox>(position, kCycleCheck)->setChecked(true);
    Click(position, kStartButton);
    // The goal flips at each reversal; after a few the chart shows the zigzag
    // and the speed figures are up.
    auto* goal = Get<QLabel>(position, kGoalLabel);
    int reversals = 0;
    QString lastGoal = goal->text();
    WaitFor(
        [&] {
            if (goal->text() != lastGoal) {
                lastGoal = goal->text();
                ++reversals;
            }
            return reversals >= 5;
        },
        "five reversals of a cycle");
    Save(&main, "position-page.png");
    Click(position, kStartButton);  // STOP

    SwitchTo(main, CServoMain::kTestPage, "test page");
    ServoTest* test = main.TestPage();
    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("servo.bin"));
    {
        std::ofstream out(firmware.toStdString(), std::ios::binary);
        for (int i = 0; i < 64 * 64; ++i) out.put(static_cast<char>(i * 7));
    }
    ui::SetFileDialogHandler([&](const ui::FileDialogRequest&) { return firmware; });
    Click(test, kOpenFirmware);
    ui::SetFileDialogHandler({});
    auto* bar = Get<ui::CTextProgressCtrl>(test, kProgress);
    Click(test, kWriteFirmware);
    WaitFor([&] { return bar->Pos() >= (bar->Upper() + 1) / 2; }, "half of the upgrade");
    Save(&main, "upgrade.png");
    WaitFor([&] { return !test->Upgrading(); }, "the end of the upgrade");
    ui::SetMessageHandler({});
}

// A message box as the program shows it: PROGRAM with no servo on the bus.
void NoServoMessage() {
    sim::SimOptions sim;
    sim.servoPresent = false;
    CQuandorApp app(Simulated(sim), NoRealAdapter());
    if (!app.InitInstance()) Fail(app.StartError().c_str());
    WaitShown(app.Launcher(), "the launcher");

    // The box over the launcher, as the screen shows them.
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || saved) return;
        saved = true;
        WaitShown(box, "the message box");
        const QRect area = app.Launcher()->frameGeometry().united(box->frameGeometry());
        const QString path = output.filePath(QStringLiteral("no-find-servo.png"));
        if (!box->screen()
                 ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                 .save(path))
            Fail("no-find-servo.png");
        std::printf("%s\n", qPrintable(path));
        box->accept();
    });
    poll.start(50);
    // The servo is looked for on the link worker: the box comes up once the
    // search has timed out, after the click has returned.
    Click(app.Launcher(), kProgramModeButton);
    WaitFor([&] { return saved; }, "the message box");
}

// With --during-jobs: each page pictured while a job of its runs on the link
// worker, which shows that the window still paints. Not for the guide.
void DuringJobs() {
    sim::SimOptions sim;
    sim.timing = sim::Timing::Low;
    CQuandorApp app(Simulated(sim), NoRealAdapter());
    if (!app.InitInstance()) Fail(app.StartError().c_str());
    CServoMain& main = *app.MainWindow();
    ui::SetMessageHandler([](const ui::MessageRequest&) {});
    Click(app.Launcher(), kTestModeButton);
    WaitShown(&main, "the main window");

    // A picture counts only if the job was still running once it was taken.
    auto saveWhile = [&](const std::function<bool()>& running, const char* name) {
        Save(&main, name);
        if (!running()) Fail(name);
    };

    ClickTab(main, CServoMain::kProgramPage);
    WaitFor([&] { return main.CurrentPage() == CServoMain::kProgramPage; }, "program page");
    WaitFor([&] { return !main.Session().Busy(); }, "the program page's identification");
    ServoPG* program = main.ProgramPage();
    const QString logBefore = program->LogText();
    Click(program, kReadButton);
    saveWhile([&] { return program->LogText() == logBefore; }, "during-read.png");
    WaitFor([&] { return program->LogText() != logBefore; }, "READ");

    ClickTab(main, CServoMain::kPositionPage);
    saveWhile([&] { return main.Session().Busy(); }, "during-position-entry.png");
    WaitFor([&] { return main.CurrentPage() == CServoMain::kPositionPage; }, "position page");
    CRobotDlg* position = main.PositionPage();
    Click(position, kStartButton);
    saveWhile([&] { return position->Polling(); }, "during-polling.png");
    Click(position, kStartButton);  // STOP

    // The test page during a job is the guide's upgrade picture.
    ui::SetMessageHandler({});
}

// With --replug: the test page after the simulated adapter was unplugged
// and plugged in again: the status line says the signal was restored until
// the next action, and a width clicked afterwards reaches the servo without a
// page change. Not for the guide.
void Replug() {
    sim::SimOptions sim;
    sim.unplugAfter = 12;  // a few widths after the test page was entered
    sim.replugMs = 1500;
    CQuandorApp app(Simulated(sim), NoRealAdapter());
    if (!app.InitInstance()) Fail(app.StartError().c_str());
    CServoMain& main = *app.MainWindow();
    ui::SetMessageHandler([](const ui::MessageRequest&) {});
    Click(app.Launcher(), kTestModeButton);
    WaitShown(&main, "the main window");
    ServoTest* test = main.TestPage();
    auto status = [&] { return main.AdapterStatus()->text(); };
    for (int i = 0; i < 20 && !status().startsWith(QStringLiteral("adapter unplugged")); ++i) {
        Click(test, i % 2 ? kWidth900 : kWidth1800);
        WaitFor([&] { return !main.Session().Busy(); }, "a width");
        main.UpdateAdapterStatus();
    }
    Save(&main, "replug-unplugged.png");
    WaitFor([&] { return status().startsWith(QStringLiteral("adapter connected again")); },
            "the adapter back");
    Save(&main, "replug-restored.png");
    std::printf("%s\n", qPrintable(status()));
    // The news gives way at the next action, which reaches the servo.
    Click(test, kWidth1800);
    WaitFor([&] { return !main.Session().Busy(); }, "a width after the replug");
    std::printf("%s\n", qPrintable(status()));
}

// With --bootloader: a servo whose upgrade was interrupted. PROGRAM says
// "No Find Servo!" and the status line names the bootloader and the way
// back. Not for the guide.
void Bootloader() {
    sim::SimOptions sim;
    sim.bootloaderOnly = true;
    CQuandorApp app(Simulated(sim), NoRealAdapter());
    if (!app.InitInstance()) Fail(app.StartError().c_str());
    CServoMain& main = *app.MainWindow();
    QStringList messages;
    ui::SetMessageHandler([&](const ui::MessageRequest& m) { messages << m.text; });
    Click(app.Launcher(), kTestModeButton);
    WaitShown(&main, "the main window");
    main.TabBar()->setCurrentIndex(CServoMain::kProgramPage);
    WaitFor([&] { return !main.Session().Busy() && !messages.isEmpty(); }, "No Find Servo!");
    main.UpdateAdapterStatus();
    Save(&main, "bootloader-status.png");
    std::printf("%s\n%s\n", qPrintable(messages.join(QStringLiteral(" | "))),
                qPrintable(main.AdapterStatus()->text()));
    ui::SetMessageHandler({});
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quandor"));
    QApplication::setQuitOnLastWindowClosed(false);
    const bool duringJobs = argc == 3 && std::string(argv[2]) == "--during-jobs";
    const bool replug = argc == 3 && std::string(argv[2]) == "--replug";
    const bool bootloader = argc == 3 && std::string(argv[2]) == "--bootloader";
    const bool dark = argc == 3 && std::string(argv[2]) == "--dark";
    if (argc != 2 && !duringJobs && !replug && !bootloader && !dark)
        Fail(
            "usage: screenshot_tour OUTPUT_FOLDER [--during-jobs | --replug | --bootloader | "
            "--dark]");
    if (dark) QApplication::setPalette(DarkPalette());
    output = QDir(QString::fromLocal8Bit(argv[1]));
    if (!output.mkpath(QStringLiteral("."))) Fail("cannot make the output folder");
    if (duringJobs) {
        DuringJobs();
        return 0;
    }
    if (replug) {
        Replug();
        return 0;
    }
    if (bootloader) {
        Bootloader();
        return 0;
    }
    TourOfThePages();
    NoServoMessage();
    return 0;
}
