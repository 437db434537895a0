// How late the UI thread's event loop gets while the main window talks to the
// servo over a low-speed adapter.
//
// The real main window runs on the offscreen platform over the simulated
// adapter with the low-speed timing model. A 1 ms timer on the UI thread is
// the heartbeat: each time it fires later than asked, the UI thread was held
// that long. Every scenario prints one line:
//
//   NAME: max stall X ms, p99 Y ms
//
// The goal is a max of at most one frame at 60 Hz (16 ms) and a p99 of at
// most 4 ms. Counting starts with the scenario's click.
//
// The figures are the program's own only when nothing else wants the CPU:
// on a busy machine (two cores and a compiler, say) the scheduler alone
// holds the UI thread back by tens of milliseconds. There, run it as
// `nice -n -15 ui_stall_bench` (as root), so that what it counts is what the
// window does.
//
// Usage: ui_stall_bench [--trace] [NAME...]   (all scenarios when none is named)
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/servo_main.h"
#include "link/servo_usb.h"
#include "pages/robot_dlg.h"
#include "pages/servo_pg.h"
#include "pages/servo_test.h"
#include "sim/simulated_adapter.h"
#include "ui/captions.h"
#include "ui/control_id.h"
#include "ui/file_dialogs.h"
#include "ui/message.h"

namespace {

using namespace quandor;

// --trace: every heartbeat later than 4 ms is printed with when it came.
bool traceStalls = false;

enum : int {
    kWidth900 = 1014,
    kWidth2100 = 1018,
    kUpgradeOpen = 1122,
    kUpgradeWrite = 1123,
    kRead = 1071,
    kWrite = 1069,
    kEpaSet = 1088,
    kLog = 1031,
    kStartButton = 1110,
    kCycleCheck = 1114,
};

// The main window over its own simulated adapter, shown on the test page.
struct Rig {
    explicit Rig(bool servoPresent = true) {
        sim::SimOptions options;
        options.timing = sim::Timing::Low;
        options.servoPresent = servoPresent;
        auto link = std::make_unique<CServoUsb>(std::make_unique<sim::SimulatedAdapter>(options));
        (void)link->Open();  // the simulated adapter is always there
        main.SetLink(std::move(link));
        main.Create(true);
        main.SelectPage(CServoMain::kTestPage);
        main.FitToPage(main.TestPage());
        main.show();
    }
    CServoMain main;
};

// Runs the event loop until done() holds (checked at every heartbeat) or
// the deadline passes, then a little longer for whatever is still queued.
// Returns how late each heartbeat came, in ms.
std::vector<double> Measure(const std::function<void()>& action, const std::function<bool()>& done,
                            int minimumMs, int deadlineMs) {
    std::vector<double> stalls;
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    bool acted = false;
    qint64 doneAt = -1;
    constexpr qint64 kLingerMs = 100;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The beats before the action only let the loop settle (the first
        // comes late by however long the window took to show): not counted.
        if (acted) {
            stalls.push_back(std::max(0.0, static_cast<double>(now - last) / 1e6 - 1.0));
            if (traceStalls && stalls.back() > 4.0)
                std::printf("  late by %.1f ms at %.1f ms\n", stalls.back(),
                            static_cast<double>(now) / 1e6);
        }
        last = now;
        const qint64 ms = now / 1000000;
        if (!acted && ms >= 10) {
            acted = true;
            action();
            last = clock.nsecsElapsed();  // the click itself is counted below
            stalls.push_back(std::max(0.0, static_cast<double>(last - now) / 1e6 - 1.0));
            return;
        }
        if (acted && doneAt < 0 && ms >= minimumMs && done()) doneAt = ms;
        if ((doneAt >= 0 && ms >= doneAt + kLingerMs) || ms >= deadlineMs) loop.quit();
    });
    clock.start();
    beat.start();
    loop.exec();
    beat.stop();
    return stalls;
}

void Print(const char* name, std::vector<double> stalls) {
    if (stalls.empty()) stalls.push_back(0);
    std::sort(stalls.begin(), stalls.end());
    const auto p99 =
        stalls[static_cast<std::size_t>(0.99 * static_cast<double>(stalls.size() - 1))];
    std::printf("%s: max stall %.1f ms, p99 %.1f ms\n", name, stalls.back(), p99);
    std::fflush(stdout);
}

void Click(QWidget* root, int id) {
    ui::Control<QAbstractButton>(root, id)->click();
}

// Enters a page by its tab, untimed, and waits until the page is current.
void Enter(Rig& rig, int index) {
    (void)Measure([&] { rig.main.TabBar()->setCurrentIndex(index); },
                  [&] { return rig.main.CurrentPage() == index && rig.main.TabBar()->isEnabled(); },
                  0, 5000);
}

bool PageShown(Rig& rig, int index) {
    return rig.main.CurrentPage() == index && rig.main.Page(index)->isVisible() &&
           rig.main.TabBar()->isEnabled();
}

// Intel HEX of n bytes, 16 a record, from 0x8000.
std::string HexImage(int n) {
    std::string out;
    char line[80];
    for (int a = 0; a < n; a += 16) {
        const int count = std::min(16, n - a);
        const int address = 0x8000 + a;
        int sum = count + (address >> 8) + (address & 0xFF);
        int at = std::snprintf(line, sizeof line, ":%02X%04X00", count, address);
        for (int i = 0; i < count; ++i) {
            at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X",
                                (a + i) & 0xFF);
            sum += (a + i) & 0xFF;
        }
        std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02X\n",
                      (256 - sum % 256) % 256);
        out += line;
    }
    return out + ":00000001FF\n";
}

void LogScenario(const char* name, int button) {
    Rig rig;
    Enter(rig, CServoMain::kProgramPage);
    auto* log = ui::Control<QPlainTextEdit>(rig.main.ProgramPage(), kLog);
    const QString before = log->toPlainText();
    Print(name, Measure([&] { Click(rig.main.ProgramPage(), button); },
                        [&] { return log->toPlainText() != before; }, 0, 5000));
}

void EntryScenario(const char* name, int from, int to, bool servoPresent = true) {
    Rig rig(servoPresent);
    if (from != CServoMain::kTestPage) Enter(rig, from);
    int messages = 0;
    ui::SetMessageHandler([&](const ui::MessageRequest&) { ++messages; });
    Print(name, Measure([&] { rig.main.TabBar()->setCurrentIndex(to); },
                        [&] {
                            return servoPresent ? PageShown(rig, to)
                                                : messages > 0 && PageShown(rig, from);
                        },
                        0, 10000));
    ui::SetMessageHandler([](const ui::MessageRequest&) {});
}

void RunScenario(Rig& rig, const char* name, bool cycle) {
    CRobotDlg* page = rig.main.PositionPage();
    ui::Control<QCheckBox>(page, kCycleCheck)->setChecked(cycle);
    Print(name, Measure([&] { Click(page, kStartButton); }, [] { return false; }, 0, 5000));
    Click(page, kStartButton);  // STOP
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::SetMessageHandler([](const ui::MessageRequest&) {});
    std::vector<std::string> wanted(argv + 1, argv + argc);
    if (const auto t = std::find(wanted.begin(), wanted.end(), "--trace"); t != wanted.end()) {
        traceStalls = true;
        wanted.erase(t);
    }
    auto want = [&](const char* name) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
    };

    if (want("poll")) {
        Rig rig;
        Enter(rig, CServoMain::kPositionPage);
        RunScenario(rig, "poll", false);
    }
    if (want("cycle")) {
        Rig rig;
        Enter(rig, CServoMain::kPositionPage);
        RunScenario(rig, "cycle", true);
    }
    if (want("read")) LogScenario("read", kRead);
    if (want("write")) LogScenario("write", kWrite);
    if (want("set")) LogScenario("set", kEpaSet);
    if (want("program-entry"))
        EntryScenario("program-entry", CServoMain::kTestPage, CServoMain::kProgramPage);
    if (want("position-entry"))
        EntryScenario("position-entry", CServoMain::kTestPage, CServoMain::kPositionPage);
    if (want("test-entry"))
        EntryScenario("test-entry", CServoMain::kProgramPage, CServoMain::kTestPage);
    if (want("pulse")) {
        Rig rig;
        int clicks = 0;
        Print("pulse", Measure(
                           [&] {
                               Click(rig.main.TestPage(), kWidth900);
                               Click(rig.main.TestPage(), kWidth2100);
                               clicks = 2;
                           },
                           [&] { return clicks == 2; }, 200, 5000));
    }
    if (want("upgrade")) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fw.hex"));
        std::ofstream(path.toStdString(), std::ios::binary) << HexImage(96 * 64);
        ui::SetFileDialogHandler([&](const ui::FileDialogRequest&) { return path; });
        Rig rig;
        ServoTest* page = rig.main.TestPage();
        Click(page, kUpgradeOpen);
        auto* write = ui::Control<QAbstractButton>(page, kUpgradeWrite);
        Print("upgrade", Measure([&] { write->click(); },
                                 [&] {
                                     return !page->Upgrading() &&
                                            ui::CaptionIs(write, QStringLiteral("WRITE"));
                                 },
                                 100, 60000));
    }
    if (want("no-servo"))
        EntryScenario("no-servo", CServoMain::kTestPage, CServoMain::kProgramPage, false);
    return 0;
}
