/*
 * Runs the loop that carries reports between the gadget's node and the bridge until a stop signal,
 * the report limit or a failure ends it. Each round waits in ppoll, hands a host report to the
 * bridge, writes the oldest queued reply, then asks the bridge for the next one. Replies pass
 * through a queue, so a node that cannot take one yet does not hold up the host's reports. The
 * descriptor stays open for the caller to close.
 */
#include "sim/gadget/serve_hidg.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>

namespace quandor::sim {

namespace {

void LogReport(std::FILE* log, const char* direction, const GadgetBridge::Report& report) {
    if (!log) return;
    std::fprintf(log, "%s", direction);
    for (const std::uint8_t byte : report) std::fprintf(log, " %02X", byte);
    std::fprintf(log, "\n");
    std::fflush(log);
}

// Reads errno, so call it straight after the call that failed.
std::string Failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// ppoll lets the stop signals in only when it has to wait: on a node that is
// always ready (a host sending report after report) one that came meanwhile
// would stay pending for good. Unblocking them delivers it.
void TakePendingStops(const sigset_t& stops) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigismember(&pending, signal) == 1) {
            // The whole set is unblocked, so one pass serves however many of the three are
            // pending.
            pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            pthread_sigmask(SIG_BLOCK, &stops, nullptr);
            return;
        }
    }
}

}  // namespace

std::string ServeGadget(int fd, GadgetBridge& bridge, const std::atomic<bool>& stop, std::FILE* log,
                        long stopAfter) {
    using clock = std::chrono::steady_clock;
    sigset_t blocked, original;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGHUP);
    // Blocked outside ppoll, so a signal landing between the check of stop and the wait stays
    // pending and interrupts the wait instead of being lost.
    pthread_sigmask(SIG_BLOCK, &blocked, &original);
    sigset_t waiting = original;
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGHUP);

    std::deque<GadgetBridge::Report> outgoing;
    std::optional<clock::time_point> lateAt;  // when replies held back as late go out
    std::string problem;
    for (;;) {
        TakePendingStops(blocked);
        // A stopAfter of 0 sets no limit. Replies still queued here are dropped.
        if (stop || (stopAfter > 0 && bridge.FeaturesTaken() >= stopAfter)) break;
        // A reply under a timing model waits for its time here, with the
        // host's next reports still taken as they come.
        const std::optional<std::chrono::nanoseconds> replyDue = bridge.ReplyDueIn();
        const bool replyWaiting = replyDue.has_value();
        // POLLOUT is asked for only with a reply queued: a writable node would otherwise end every
        // wait at once.
        pollfd watch{fd, static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0};
        timespec wait{};
        const timespec* limit = &wait;
        std::optional<std::chrono::nanoseconds> left;
        // A waiting reply's time goes before the late deadline. A deadline already past counts as
        // zero, since ppoll refuses a negative time.
        if (replyWaiting)
            left = *replyDue;
        else if (lateAt)
            left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(clock::duration::zero(), *lateAt - clock::now()));
        if (left) {
            // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
            wait.tv_sec = static_cast<time_t>(left->count() / 1000000000);
            wait.tv_nsec = static_cast<long>(left->count() % 1000000000);
        } else {
            limit = nullptr;
        }
        const int ready = ppoll(&watch, 1, limit, &waiting);
        if (ready < 0) {
            if (errno == EINTR) continue;
            problem = Failed("waiting for the host");
            break;
        }
        if (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            problem = "the gadget's node failed (unbound?)";
            break;
        }
        if (watch.revents & POLLIN) {
            GadgetBridge::Report report{};
            const ssize_t got = read(fd, report.data(), report.size());
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                problem = Failed("reading a report from the host");
                break;
            }
            if (got > 0) {
                LogReport(log, "feature", report);
                if (!bridge.TakeFeature(report) && log)
                    std::fprintf(log, "feature report refused by the simulated adapter\n");
                // Every report restarts the 600 ms, so the deadline counts from the host's latest
                // one.
                lateAt = clock::now() + std::chrono::milliseconds(GadgetBridge::kLateAfterMs);
            }
        }
        if ((watch.revents & POLLOUT) && !outgoing.empty()) {
            const ssize_t put = write(fd, outgoing.front().data(), outgoing.front().size());
            if (put < 0 && errno != EAGAIN && errno != EINTR) {
                problem = Failed("writing a report to the host");
                break;
            }
            // Removed only once written: after EAGAIN the same reply is tried again next round.
            if (put > 0) {
                LogReport(log, "input", outgoing.front());
                outgoing.pop_front();
            }
        }
        // replyWaiting dates from before the wait, so a reply to a report taken this round is
        // fetched in the next.
        if (replyWaiting) {
            if (auto reply = bridge.NextReply()) outgoing.push_back(*reply);
        } else if (lateAt && clock::now() >= *lateAt) {
            bridge.ReleaseLate();
            lateAt.reset();
        }
    }
    pthread_sigmask(SIG_SETMASK, &original, nullptr);
    return problem;
}

}  // namespace quandor::sim
