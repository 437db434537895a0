// The desktop program on the real adapter, driven as a user would drive it:
// the launcher's PROGRAM MODE, READ, a changed field, WRITE, and a READ that
// must show it again. With --recover FIRMWARE, a servo whose upgrade was
// interrupted: PROGRAM MODE says "No Find Servo!", the status line names the
// bootloader, an upgrade from the test page brings the servo back and the
// program page finds it. Run by scripts/test-usb.sh inside its guest against
// quandor-gadget behind a real USB HID stack, on the offscreen platform.
// Prints one line per step reached; exits 1, naming the step, when one fails.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/quandor_app.h"
#include "app/quandor_dlg.h"
#include "app/servo_main.h"
#include "link/hidapi/hidapi_transport.h"
#include "pages/servo_pg.h"
#include "pages/servo_test.h"
#include "support/link_wait.h"
#include "ui/control_id.h"
#include "ui/file_dialogs.h"
#include "ui/message.h"

using namespace quandor;

namespace {

enum : int {
    kTestModeButton = 1003,
    kProgramModeButton = 1004,
    kOpenFirmware = 1122,
    kWriteFirmware = 1123,
    kRead = 1071,
    kWrite = 1069,
    kRa = 1095,
};

constexpr int kDeadlineMs = 60000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "real_stack_drive: %s\n", what);
    std::exit(1);
}

template <class T = QAbstractButton>
T* Get(QWidget* parent, int id) {
    T* control = ui::Control<T>(parent, id);
    if (!control) Fail("a control is missing");
    return control;
}

void Settle(ServoPG& page, const char* what) {
    if (!testing::WaitForLink(page.Session(), kDeadlineMs)) Fail(what);
}

// The servo left in its bootloader, and the way back in the windows.
int Recover(CQuandorApp& app, QStringList& messages, const QString& firmware) {
    CServoMain& main = *app.MainWindow();
    QTest::mouseClick(Get(app.Launcher(), kProgramModeButton), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !messages.isEmpty(); }, kDeadlineMs))
        Fail("PROGRAM MODE said nothing");
    if (messages != QStringList{QStringLiteral("No Find Servo!")}) Fail("not No Find Servo!");
    std::printf("PROGRAM MODE: No Find Servo!\n");
    messages.clear();

    QTest::mouseClick(Get(app.Launcher(), kTestModeButton), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return main.isVisible(); }, kDeadlineMs))
        Fail("TEST MODE did not show the test page");
    ServoTest& test = *main.TestPage();
    if (!testing::WaitForLink(test.Session(), kDeadlineMs)) Fail("entering the test page");
    const QString status = main.AdapterStatus()->text();
    if (!status.contains(QStringLiteral("answers only as its bootloader")))
        Fail("the status line does not name the bootloader");
    std::printf("status line: %s\n", qPrintable(status));

    ui::SetFileDialogHandler([&](const ui::FileDialogRequest&) { return firmware; });
    QTest::mouseClick(Get(&test, kOpenFirmware), Qt::LeftButton);
    QTest::mouseClick(Get(&test, kWriteFirmware), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !test.TransferRunning() && !test.Session().Busy(); },
                         5 * kDeadlineMs))
        Fail("the upgrade did not end");
    if (!messages.isEmpty()) Fail("the upgrade failed");
    std::printf("upgrade from the test page done\n");

    main.TabBar()->setCurrentIndex(CServoMain::kProgramPage);
    if (!testing::WaitForLink(test.Session(), kDeadlineMs)) Fail("entering the program page");
    if (main.CurrentPage() != CServoMain::kProgramPage || !messages.isEmpty())
        Fail("the program page did not find the servo after the upgrade");
    std::printf("program page entered after the upgrade\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QStringList messages;
    ui::SetMessageHandler([&](const ui::MessageRequest& m) {
        messages << m.text;
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
    });
    StartOptions options;  // the real adapter
    CQuandorApp app(options, [] { return std::make_unique<HidapiTransport>(); });
    if (!app.InitInstance()) Fail(app.StartError().c_str());
    CServoMain& main = *app.MainWindow();
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--recover"))
        return Recover(app, messages, QString::fromLocal8Bit(argv[2]));

    QTest::mouseClick(Get(app.Launcher(), kProgramModeButton), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return main.isVisible() || !messages.isEmpty(); }, kDeadlineMs))
        Fail("PROGRAM MODE led nowhere");
    if (!main.isVisible() || main.CurrentPage() != CServoMain::kProgramPage)
        Fail("PROGRAM MODE did not enter the program page");
    std::printf("program page entered\n");

    ServoPG& page = *main.ProgramPage();
    Settle(page, "entering the program page");
    auto* ra = Get<QLineEdit>(&page, kRa);
    ra->clear();
    QTest::mouseClick(Get(&page, kRead), Qt::LeftButton);
    Settle(page, "READ");
    if (ra->text().isEmpty() || !messages.isEmpty()) Fail("READ showed nothing");
    std::printf("READ shown: Ra %s\n", qPrintable(ra->text()));

    const QString wanted =
        ra->text() == QStringLiteral("33") ? QStringLiteral("34") : QStringLiteral("33");
    ra->setText(wanted);
    QTest::mouseClick(Get(&page, kWrite), Qt::LeftButton);
    Settle(page, "WRITE");
    ra->setText(QStringLiteral("0"));
    QTest::mouseClick(Get(&page, kRead), Qt::LeftButton);
    Settle(page, "READ after WRITE");
    if (ra->text() != wanted || !messages.isEmpty()) Fail("WRITE did not read back equal");
    std::printf("WRITE read back equal: Ra %s\n", qPrintable(ra->text()));
    return 0;
}
