// The desktop program: a launcher with the two modes, then the main window
// with the test and program pages.

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/command_line.h"
#include "app/quandor_app.h"
#include "app/user_text.h"
#include "link/hidapi/hidapi_transport.h"
#include "version.h"

namespace {

bool AsksForTextOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* flag : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

// Prints what the command line asks for; -1 when the program is to run.
int Answer(const quandor::CommandLine& command) {
    switch (command.action) {
        case quandor::CommandLine::Action::Help:
        case quandor::CommandLine::Action::Version:
            quandor::TellUser(command.text, false);
            return 0;
        case quandor::CommandLine::Action::Error:
            quandor::TellUser(command.text + QStringLiteral("\nTry --help."), true);
            return 1;
        case quandor::CommandLine::Action::Run:
            break;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // "--help", "--version" and a bad simulator list need no display, so they
    // are answered before a window system is asked for.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i) rawArgs << QString::fromLocal8Bit(argv[i]);
    if (!rawArgs.isEmpty())
        QCoreApplication::setApplicationName(QFileInfo(rawArgs.first()).completeBaseName());
    QCoreApplication::setApplicationVersion(QString::fromLatin1(quandor::kVersion));
    if (AsksForTextOnly(argc, argv)) {
        const int code = Answer(quandor::ParseCommandLine(rawArgs));
        return code < 0 ? 0 : code;
    }
    if (const QString problem = quandor::SimulateProblem(rawArgs); !problem.isEmpty()) {
        quandor::TellUser(problem + QStringLiteral("\nTry --help."), true);
        return 1;
    }

    QApplication app(argc, argv);
    // Qt has taken every category of the C library's locale from the
    // environment. Numbers that the C library formats or reads keep the "C"
    // format; LC_CTYPE is made UTF-8, by which hidapi decodes device names
    // beyond ASCII (they would come back empty otherwise).
    std::setlocale(LC_NUMERIC, "C");
    (void)quandor::DecodeDeviceStringsAsUtf8();
    // The run ends through "Exit" or the main window's close box, never
    // because the launcher was hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    // Ties the windows to the menu entry, so the desktop shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quandor"));

    // QApplication has taken its own options (-platform and the like) out.
    const quandor::CommandLine command = quandor::ParseCommandLine(QApplication::arguments());
    if (const int code = Answer(command); code >= 0) return code;

    quandor::CQuandorApp quandorApp(command.options,
                                    [] { return std::make_unique<quandor::HidapiTransport>(); });
    // Before the start: a signal that comes while it runs is taken once the
    // event loop runs, or gives up a wait for the simulator's state file.
    quandorApp.EndOnSignals();
    if (!quandorApp.InitInstance()) {
        // The start has shown it in a box already; this is for a log.
        std::fprintf(stderr, "%s\n", quandorApp.StartError().c_str());
        return 1;
    }
    return QApplication::exec();
}
