#include "app/termination.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#endif

namespace quandor {

#ifdef _WIN32

void EndOnTerminationSignals(std::function<void()>) {}

#else

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};
// Called on the thread of the event loop only.
std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; a lost byte loses nothing.
    const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

bool MakePipe() {
    if (signalPipe[0] >= 0) return true;
    if (::pipe(signalPipe) != 0) return false;
    for (const int fd : signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // Lives as long as the application object: the handlers write to its
    // pipe until the end, and the application deletes it with itself.
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // A copy: the handler may replace itself.
        if (const std::function<void()> handler = Handler()) handler();
    });
    return true;
}

}  // namespace

void EndOnTerminationSignals(std::function<void()> onSignal) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (onSignal) {
        if (!MakePipe()) return;
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
    } else {
        action.sa_handler = SIG_DFL;
    }
    Handler() = std::move(onSignal);
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

#endif

}  // namespace quandor
