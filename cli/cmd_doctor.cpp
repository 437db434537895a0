/*
 * Diagnoses the connection from the outside in: first the HID devices are listed and judged, then,
 * if that finding allows it, the adapter is opened and a servo is pinged. The command is
 * registered not to have the adapter opened for it, so PingServo starts and opens the session
 * itself. The findings go to standard output, and the exit code comes from the last stage reached.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/doctor_look.h"
#include "cli/exit_codes.h"
#include "cli/next_steps.h"
#include "link/adapter_help.h"
#include "link/adapter_ids.h"
#include "link/hidapi/hidapi_transport.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"

namespace quandor::cli {

namespace {

// The adapter opens: does a servo answer behind it?
int PingServo(Session& session, const GlobalOptions& global) {
    // Start has to come before Open; either one's code ends the check as it stands.
    if (const int code = session.Start(global); code != kExitOk) return code;
    if (const int code = session.Open(); code != kExitOk) return code;
    CServoUsb& link = session.Link();
    std::printf("adapter: %s\n", link.AdapterName().c_str());
    if (!AdapterTook(EnterBusMode(link), "bus mode")) {
        std::printf(
            "The adapter opens, but it did not take the switch to bus mode: unplug it and "
            "plug it in again.\n");
        return kExitDevice;
    }
    const LinkResult reply = link.Ping(BROADCAST_ID);
    // A reply with error bits still proves that a servo is there, so it shares this branch, but it
    // does not earn kExitOk. ServoRefused has then printed the bits.
    if (reply.Ok() || ServoRefused(reply, "ping")) {
        std::printf("servo %d answers in bus mode. The adapter and the servo are ready.\n",
                    reply.replyId);
        return reply.Ok() ? kExitOk : kExitDevice;
    }
    // Asked only after the ping failed, since a servo left in its bootloader needs another upgrade
    // and not a look at its cable.
    if (AnswersOnlyAsBootloader(link)) {
        std::printf("No servo answered a ping in bus mode (%s), but %s. Upgrade it again: %s\n",
                    Describe(reply).c_str(), kBootloaderOnly,
                    CommandLineNext().flash("", "").c_str());
        return kExitDevice;
    }
    // The adapter sends no reply of its own, so nothing here tells whether it
    // passed the ping on: only that it took the reports.
    std::printf(
        "No servo answered a ping in bus mode (%s). The adapter opens and took the reports, "
        "but it answers nothing itself, so whether it passed them on cannot be told: check "
        "the servo's plug (its orientation on the adapter's pins), its cable and its power "
        "supply; if a servo that answers on another adapter stays silent on this one, the "
        "adapter is at fault.\n",
        Describe(reply).c_str());
    return kExitDevice;
}

int RunDoctor(Session& session, const GlobalOptions& global) {
    if (global.simulate) {
        std::printf("The simulated adapter (--simulate): no USB device is looked at.\n");
        return session.Finish(PingServo(session, global));
    }
    const HidLook look = LookForAdapters();
    std::vector<UsbDeviceWithoutHidraw> bare;
#ifdef __linux__
    // Worth a search only when the HID library worked and still listed nothing. In the other
    // cases, and on other systems, the list stays empty.
    if (look.libraryProblem.empty() && look.devices.empty())
        bare = FindUsbWithoutHidraw(kAdapterVendorId, kAdapterProductId);
#endif
    const DoctorFinding finding = JudgeLook(look, InstalledUdevRule(), bare);
    std::fputs(finding.text.c_str(), stdout);
    // When a ping follows, its result replaces the finding's own exit code.
    return finding.pingNext ? PingServo(session, global) : finding.exitCode;
}

}  // namespace

// The callback keeps a reference to global, which must therefore outlive the command list; the
// options are read when the command runs, after parsing.
void AddDoctor(CLI::App& app, CommandList& commands, const GlobalOptions& global) {
    CLI::App* command = app.add_subcommand(
        "doctor",
        "When the adapter is not found: list every HID device with the adapter's USB IDs (path, "
        "names, serial, whether it opens), say in plain words what is wrong and what to do, and "
        "ping the servo in bus mode. Exit 0 only when the adapter opens and a servo answers");
    // It looks for the adapter itself, so that it can say why none opens.
    commands.push_back(
        {command, [&global](Session& session) { return RunDoctor(session, global); }, false});
}

}  // namespace quandor::cli
