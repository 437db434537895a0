/*
 * Sends a text to the first place where it can be seen, with the error flag choosing the stream or
 * the box's icon. On Windows the order matters: attaching to the parent's console points both
 * stdout and stderr at it, so a redirected target has to be found first.
 */
#include "app/user_text.h"

#include <cstdio>

#ifdef _WIN32
#include <QApplication>
#include <QMessageBox>
#include <memory>

#include "common/windows_api.h"
#endif

namespace quandor {

namespace {

void Print(std::FILE* stream, const QString& text) {
    // Passed as an argument, not as the format, so a percent sign in the text prints as it is.
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

#ifdef _WIN32
bool Redirected(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(handle);
    // A console handle is a character device and does not count as redirected.
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The console of the command prompt that started the program, once per run.
bool ParentConsole() {
    // Kept in a static because a process can attach to only one console: a second attempt would
    // fail.
    static const bool attached = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
        std::FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
        return true;
    }();
    return attached;
}

void ShowInBox(const QString& text, bool error) {
    // The text-only answers come before the program has its QApplication.
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        // Static because QApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "quandor";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information,
                    QStringLiteral("Quandor"), text, QMessageBox::Ok);
    // Help is laid out in columns for a fixed-width font.
    if (!error) box.setStyleSheet(QStringLiteral("QLabel { font-family: Consolas, monospace; }"));
    box.exec();
}
#endif

}  // namespace

void TellUser(const QString& text, bool error) {
#ifdef _WIN32
    if (Redirected(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE) || ParentConsole()) {
        Print(error ? stderr : stdout, text);
        return;
    }
    ShowInBox(text, error);
#else
    Print(error ? stderr : stdout, text);
#endif
}

}  // namespace quandor
