// settings write --each: a workshop's row of servos programmed from one file,
// one servo after another on the same adapter.
#include "cli/settings_each.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/adapter_watch.h"
#include "cli/batch_log.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/next_steps.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"
#include "ops/program_servo.h"

namespace quandor::cli {

namespace {

// Between pings while waiting for a servo to come or go. On the real adapter
// a ping that nobody answers takes its 500 ms timeout on top.
constexpr auto kPollPause = std::chrono::milliseconds(200);

// Pings on the broadcast ID until a servo answers, or one answers only as
// its bootloader (want = true), or none is there at all (want = false),
// riding out an unplugged adapter. False on Ctrl-C or SIGTERM. found gets
// the last answer.
bool WaitForServo(CServoUsb& link, bool want, BusServo& found) {
    while (!Interrupted()) {
        found = LookForServo(link);
        if (!found.status.Ok() && AdapterLost(link, found.status.link)) {
            if (WaitForAdapter(link) != AdapterWait::Back) return false;
            continue;
        }
        if ((found.status.Ok() || found.bootloaderOnly) == want) return true;
        if (!PauseUnlessInterrupted(kPollPause)) return false;
    }
    return false;
}

// The exchange that ended a failed programming, if one did.
const LinkResult* FailedExchange(const ProgramResult& r) {
    using Stage = ProgramResult::Stage;
    switch (r.stage) {
        case Stage::Identify:
            return r.identify.result == IdentifyResult::NoServo ? &r.identify.status.link : nullptr;
        case Stage::Write:
            return &r.write.status.link;
        case Stage::ReadBack:
            return &r.readBack.status.link;
        default:
            return nullptr;
    }
}

// Whether identification got as far as reading the firmware version: the
// mode writes come after that read.
bool VersionKnown(const ProgramResult& r) {
    if (r.stage != ProgramResult::Stage::Identify) return true;
    if (r.identify.result == IdentifyResult::OldFirmware) return true;
    return r.identify.status.failed && r.identify.status.failed->kind == StepKind::Write;
}

void PrintSummary(int done, int failed) {
    std::printf("%d servo%s programmed, %d failed\n", done, done == 1 ? "" : "s", failed);
    std::fflush(stdout);
}

}  // namespace

int RunSettingsEach(Session& session, const EachOptions& options) {
    // The file and the log first: neither costs an exchange when it cannot be used.
    const ReadFileResult read = ReadParameterFile(PathFromUtf8(options.file));
    if (!read.Ok())
        return ReportFileProblem(read, PathFromUtf8(options.file), ServoTable{}, nullptr);
    BatchLog log;
    if (!options.log.empty()) {
        if (const std::string problem = log.Open(PathFromUtf8(options.log)); !problem.empty()) {
            std::fprintf(stderr, "Cannot open the log %s: %s\n", options.log.c_str(),
                         problem.c_str());
            return kExitBadFile;
        }
    }

    CServoUsb& link = session.Link();
    CatchInterrupt();
    int done = 0, failed = 0;
    for (int servo = 1; options.count == 0 || servo <= options.count; ++servo) {
        std::printf("plug in servo %d\n", servo);
        std::fflush(stdout);
        BusServo found;
        if (!WaitForServo(link, true, found)) break;
        if (found.bootloaderOnly) {
            // Nothing can be written to it until its firmware is whole: it is
            // logged as failed, and the row goes on once it is taken away.
            const Explanation why = ExplainNoServo(found, CommandLineNext());
            std::fprintf(stderr, "%s\n", why.Text().c_str());
            ++failed;
            std::printf("servo %d: failed: %s\n", servo, why.Line().c_str());
            std::fflush(stdout);
            if (log.IsOpen()) {
                const std::string problem = log.Append(
                    {LocalTimeNow(), std::to_string(servo), "", "", "failed", why.Line()});
                if (!problem.empty()) {
                    std::fprintf(stderr, "Cannot write to the log %s: %s; the row stops here\n",
                                 options.log.c_str(), problem.c_str());
                    PrintSummary(done, failed);
                    return kExitBadFile;
                }
            }
            std::printf("servo %d done: remove it\n", servo);
            std::fflush(stdout);
            if (servo == options.count || !WaitForServo(link, false, found)) break;
            continue;
        }

        const ProgramResult r = ProgramFromFile(link, read.bytes);
        const LinkResult* failedExchange = FailedExchange(r);
        const bool adapterLost = failedExchange && AdapterLost(link, *failedExchange);
        ReportProgramResult(r, options.file, read.bytes);
        const bool ok = r.stage == ProgramResult::Stage::Done;
        const std::string detail =
            adapterLost ? "adapter unplugged" : ProgramFailureDetail(r, options.file, read.bytes);
        ++(ok ? done : failed);
        const std::string id = std::to_string(found.id);
        const std::string firmware = VersionKnown(r) ? HexByte(r.table[reg::FirmwareVersion]) : "";
        if (ok)
            std::printf("servo %d: ok (ID %s, firmware %s)\n", servo, id.c_str(), firmware.c_str());
        else
            std::printf("servo %d: failed: %s\n", servo, detail.c_str());
        std::fflush(stdout);
        if (log.IsOpen()) {
            const std::string problem = log.Append({LocalTimeNow(), std::to_string(servo), id,
                                                    firmware, ok ? "ok" : "failed", detail});
            if (!problem.empty()) {
                // The row stops here: a servo programmed and not logged is
                // one the record would miss.
                std::fprintf(stderr,
                             "Cannot write to the log %s: %s\nservo %d %s but is not in the log, "
                             "which ends at its last whole row; the row stops here\n",
                             options.log.c_str(), problem.c_str(), servo,
                             ok ? "was programmed" : "failed");
                PrintSummary(done, failed);
                return kExitBadFile;
            }
        }
        if (adapterLost && WaitForAdapter(link) != AdapterWait::Back) break;

        std::printf("servo %d done: remove it\n", servo);
        std::fflush(stdout);
        if (servo == options.count || !WaitForServo(link, false, found)) break;
    }
    if (OutputClosed()) std::fprintf(stderr, "standard output is closed: the row stops here\n");
    PrintSummary(done, failed);
    return failed ? kExitDevice : kExitOk;
}

}  // namespace quandor::cli
