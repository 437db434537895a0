#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "cli/adapter_watch.h"
#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/numbers.h"
#include "cli/position.h"
#include "motion/position_io.h"
#include "ops/fail_messages.h"

namespace quandor::cli {

namespace {

using Clock = std::chrono::steady_clock;

struct MonitorOptions {
    double seconds = 10;
    int intervalMs = 20;
    int id = 0;
    CLI::Option* idOption = nullptr;
};

// Waits in short steps so that Ctrl-C is seen at once.
void SleepUntilOrInterrupted(Clock::time_point until) {
    constexpr auto kStep = std::chrono::milliseconds(20);
    while (!Interrupted()) {
        const auto now = Clock::now();
        if (now >= until) return;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStep));
    }
}

int RunMonitor(Session& session, const MonitorOptions& options) {
    CServoUsb& link = session.Link();
    const auto id = ServoOnBus(link, options.idOption, options.id);
    if (!id) return kExitDevice;
    // Only the byte order is needed; watching must not move the servo, so
    // nothing is written.
    ServoTable table = StartingTable();
    table[reg::ServoId] = *id;
    if (ExchangeFailed(link.Read(*id, 0, std::span(table.data(), 3)), kReadFail,
                       "read of addresses 0..2"))
        return kExitDevice;

    CatchInterrupt();
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.seconds));
    auto next = start;
    while (!Interrupted() && (options.seconds == 0 || Clock::now() < end)) {
        const LinkResult got = ReadLiveStatus(link, table);
        if (!got.Ok() && AdapterLost(link, got)) {
            // A bumped cable at the bench: wait for the adapter, then go on
            // watching at the usual pace. The watch still ends on time, and
            // one that ends without the adapter says so.
            const AdapterWait wait =
                WaitForAdapter(link, options.seconds == 0 ? std::nullopt : std::optional(end));
            if (wait != AdapterWait::Back) {
                std::fprintf(stderr, "the watch ended with the adapter unplugged\n");
                return kExitDevice;
            }
            next = Clock::now();
            continue;
        }
        if (ExchangeFailed(got, kReadFail, "read of the live status")) return kExitDevice;
        const LiveStatus s = StatusOf(table);
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%8.3f  Pos:%d  Speed:%d  Troque:%d\n", t, s.position, s.speed, s.torque);
        std::fflush(stdout);
        // A read that overran skips the readings it missed instead of
        // catching up in a burst.
        const auto now = Clock::now();
        do next += interval;
        while (next <= now);
        SleepUntilOrInterrupted(next);
    }
    return kExitOk;
}

}  // namespace

void AddPositionMonitor(CLI::App& position, CommandList& commands) {
    CLI::App* command = position.add_subcommand(
        "monitor",
        "Print the servo's position, speed and torque at a steady pace, as the page's polling "
        "does; sends no goal and no torque. Ctrl-C ends it. An unplugged adapter is waited for, "
        "within --seconds; a watch that ends without it exits 2");
    auto options = std::make_shared<MonitorOptions>();
    command->add_option("--seconds", options->seconds, "how long to watch; 0 until Ctrl-C")
        ->check(CLI::Range(0.0, 86400.0))
        ->capture_default_str();
    command->add_option("--interval", options->intervalMs, "milliseconds between readings")
        ->transform(NumberIn(1, 60000))
        ->capture_default_str();
    options->idOption = AddIdOption(*command, options->id);
    commands.push_back(
        {command, [options](Session& session) { return RunMonitor(session, *options); }});
}

}  // namespace quandor::cli
