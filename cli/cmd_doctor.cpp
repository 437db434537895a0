#include <cstdio>
#include <string>
#include <vector>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "link/adapter_help.h"
#include "link/adapter_ids.h"
#include "link/hidapi/hidapi_transport.h"
#include "ops/identify.h"

namespace quandor::cli {

namespace {

void PrintDevice(const HidDeviceSeen& device) {
    std::printf("  %s: maker \"%s\", product \"%s\", serial \"%s\"\n", device.path.c_str(),
                device.manufacturer.c_str(), device.product.c_str(), device.serial.c_str());
    std::string opens = device.opens ? "opens" : "cannot be opened";
    if (!device.opens && !device.openProblem.empty()) opens += " (" + device.openProblem + ")";
    std::printf("    %s; %s\n", opens.c_str(),
                device.couldBeAdapter ? "the adapter's names"
                                      : "not the adapter: another device with the same IDs");
}

int NothingFound() {
    std::printf("\nNo HID device with the adapter's USB IDs (%04x:%04x) was found.\n",
                kAdapterVendorId, kAdapterProductId);
#ifdef __linux__
    const auto bare = FindUsbWithoutHidraw(kAdapterVendorId, kAdapterProductId);
    if (!bare.empty()) {
        for (const auto& device : bare)
            std::printf(
                "A USB device with these IDs is plugged in (USB %s, \"%s\"), but it has no "
                "hidraw node: no HID driver of the system took it. Check that the usbhid and "
                "hid-generic kernel modules are loaded (lsmod), then unplug the adapter and plug "
                "it in again.\n",
                device.name.c_str(), device.product.c_str());
        return kExitDevice;
    }
    std::printf(
        "No USB device with these IDs is present at all: the computer does not see the "
        "adapter. ");
#endif
    std::printf(
        "Check that the adapter is plugged in and its light is on; try another USB cable (some "
        "carry power only) and another USB port.\n");
    return kExitDevice;
}

int NotAllowed(const HidDeviceSeen& device) {
    std::printf("\nThe adapter is at %s, but this user is not allowed to open it%s.\n",
                device.path.c_str(),
                device.openProblem.empty() ? "" : (" (" + device.openProblem + ")").c_str());
    const std::string advice = UdevRuleAdvice();
    std::printf("%s\n", advice.empty() ? "Run the program as a user who may use USB devices."
                                       : advice.c_str());
    return kExitDevice;
}

int NoneIsOurs() {
    std::printf(
        "\nNone of these is the adapter: the adapter's maker name is \"%s\" and its product "
        "name \"%s\". They are other devices that share these USB IDs, as many hobby devices "
        "do; Quandor leaves them alone. Plug in the adapter.\n",
        kAdapterManufacturer, kAdapterProduct);
    return kExitDevice;
}

// The adapter opens: does a servo answer behind it?
int PingServo(Session& session, const GlobalOptions& global) {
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
    if (reply.Ok() || ServoRefused(reply, "ping")) {
        std::printf("servo %d answers in bus mode. The adapter and the servo are ready.\n",
                    reply.replyId);
        return reply.Ok() ? kExitOk : kExitDevice;
    }
    if (AnswersOnlyAsBootloader(link)) {
        std::printf("No servo answered a ping in bus mode (%s), but %s.\n", Describe(reply).c_str(),
                    kBootloaderOnlyDetail);
        return kExitDevice;
    }
    std::printf(
        "No servo answered a ping in bus mode (%s). The adapter works; check the servo's "
        "plug (its orientation on the adapter's pins), its cable and its power supply.\n",
        Describe(reply).c_str());
    return kExitDevice;
}

int RunDoctor(Session& session, const GlobalOptions& global) {
    if (global.simulate) {
        std::printf("The simulated adapter (--simulate): no USB device is looked at.\n");
        return session.Finish(PingServo(session, global));
    }
    const std::vector<HidDeviceSeen> devices = ListDevicesWithAdapterIds();
    std::printf("HID devices with the adapter's USB IDs %04x:%04x: %zu\n", kAdapterVendorId,
                kAdapterProductId, devices.size());
    for (const HidDeviceSeen& device : devices) PrintDevice(device);
    if (devices.empty()) return NothingFound();

    const HidDeviceSeen* refused = nullptr;
    for (const HidDeviceSeen& device : devices) {
        if (!device.couldBeAdapter) continue;
        if (device.opens) return PingServo(session, global);
        if (!refused) refused = &device;
    }
    return refused ? NotAllowed(*refused) : NoneIsOurs();
}

}  // namespace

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
