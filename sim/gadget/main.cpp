// quandor-gadget: the simulated adapter behind a USB HID gadget. The machine
// the gadget is plugged into (or this one, through dummy_hcd) sees a real
// USB adapter and talks to the simulated servo through its own HID stack.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "common/parse_number.h"
#include "link/adapter_ids.h"
#include "sim/gadget/configfs_gadget.h"
#include "sim/gadget/gadget_bridge.h"
#include "sim/gadget/serve_hidg.h"
#include "sim/sim_options.h"
#include "sim/simulated_adapter.h"

namespace {

std::atomic<bool> gStop{false};

void OnStopSignal(int) {
    gStop = true;
}

bool ParseIds(const std::string& text, quandor::sim::GadgetSettings& settings) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto vid = quandor::ParseNumber("0x" + text.substr(0, colon));
    const auto pid = quandor::ParseNumber("0x" + text.substr(colon + 1));
    if (!vid || !pid || *vid < 0 || *vid > 0xFFFF || *pid < 0 || *pid > 0xFFFF) return false;
    settings.vendorId = static_cast<std::uint16_t>(*vid);
    settings.productId = static_cast<std::uint16_t>(*pid);
    return true;
}

int Serve(const std::string& device, const std::string& optionText, bool log, long stopAfter) {
    auto parsed = quandor::sim::ParseSimOptions(optionText);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "quandor-gadget: %s\n%s", problem->c_str(),
                     quandor::sim::SimOptionsHelp());
        return 1;
    }
    quandor::sim::SimulatedAdapter adapter(std::get<quandor::sim::SimOptions>(parsed));
    if (const std::string problem = adapter.StateError(); !problem.empty()) {
        std::fprintf(stderr, "quandor-gadget: %s\n", problem.c_str());
        return 3;
    }
    (void)adapter.Open();  // adapter=none leaves it shut: every report is refused

    const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "quandor-gadget: cannot open %s: %s\n", device.c_str(),
                     std::strerror(errno));
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);

    // The gadget keeps only the latest feature report the host sent until it
    // is read: a host sending a long packet report after report must not get
    // ahead of this program, so it runs before ordinary programs where the
    // system lets it.
    sched_param priority{};
    priority.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        std::fprintf(stderr,
                     "quandor-gadget: no real-time priority (%s): a long packet from a busy "
                     "host may lose reports\n",
                     std::strerror(errno));

    std::printf("serving the simulated adapter on %s\n", device.c_str());
    std::fflush(stdout);
    quandor::sim::GadgetBridge bridge(adapter);
    const std::string problem =
        quandor::sim::ServeGadget(fd, bridge, gStop, log ? stdout : nullptr, stopAfter);
    close(fd);

    std::string saveProblem;
    const bool saved = adapter.SaveState(&saveProblem);
    std::printf("stopped: %ld feature reports taken, %ld input reports sent\n",
                bridge.FeaturesTaken(), bridge.RepliesSent());
    if (!saved)
        std::fprintf(stderr, "quandor-gadget: could not save the state: %s\n", saveProblem.c_str());
    if (!problem.empty()) {
        std::fprintf(stderr, "quandor-gadget: %s on %s\n", problem.c_str(), device.c_str());
        return 2;
    }
    return saved ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Serves the simulated servo adapter through a USB HID gadget (Linux): the host it is "
        "plugged into sees a real adapter.",
        "quandor-gadget"};
    std::string device, options, create, remove, ids = "16c0:05df";
    quandor::sim::GadgetSettings settings;
    settings.manufacturer = quandor::kAdapterManufacturer;
    settings.product = quandor::kAdapterProduct;
    settings.serial = "0001";
    bool log = false;
    long stopAfter = 0;

    app.add_option("DEVICE", device, "the gadget's node to serve, e.g. /dev/hidg0");
    app.add_option("OPTIONS", options,
                   "simulator options, key=value,... as quandorctl's --simulate takes them");
    app.add_flag("--log", log, "print every report, both ways");
    app.add_option("--stop-after", stopAfter,
                   "stop serving after taking N feature reports, as an adapter that loses its "
                   "power there (for unplug tests)")
        ->check(CLI::PositiveNumber);
    CLI::Option* createOption =
        app.add_option("--create", create,
                       "make a configfs gadget of this name with the adapter's report layout, "
                       "bind it to a free USB device controller and print its /dev/hidgN");
    CLI::Option* removeOption = app.add_option(
        "--remove", remove, "unbind and take down this gadget (stop its server first)");
    createOption->excludes(removeOption);
    app.add_option("--manufacturer", settings.manufacturer, "with --create")->capture_default_str();
    app.add_option("--product", settings.product, "with --create")->capture_default_str();
    app.add_option("--serial", settings.serial, "with --create")->capture_default_str();
    app.add_option("--ids", ids, "with --create: VID:PID in hex")->capture_default_str();
    app.add_option("--udc", settings.udc, "with --create: the controller (see /sys/class/udc)");
    app.footer(std::string("Exit status: 0 done or stopped by a signal, 1 usage error, 2 the "
                           "gadget or its node failed, 3 the state file cannot be used.\n\n"
                           "Example, as root, with dummy_hcd, libcomposite and usb_f_hid loaded:\n"
                           "  quandor-gadget --create quandor\n"
                           "  quandor-gadget /dev/hidg0 id=3 &\n"
                           "  quandorctl detect; quandorctl ping\n"
                           "  kill %1; quandor-gadget --remove quandor\n\n") +
               quandor::sim::SimOptionsHelp());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 1;
    }

    std::string error;
    if (createOption->count()) {
        settings.name = create;
        if (!ParseIds(ids, settings)) {
            std::fprintf(stderr, "quandor-gadget: --ids wants VID:PID in hex, e.g. 16c0:05df\n");
            return 1;
        }
        std::string path;
        if (!quandor::sim::CreateGadget(settings, path, error)) {
            std::fprintf(stderr, "quandor-gadget: %s\n", error.c_str());
            return 2;
        }
        std::printf("%s\n", path.c_str());
        return 0;
    }
    if (removeOption->count()) {
        if (!quandor::sim::RemoveGadget(remove, error)) {
            std::fprintf(stderr, "quandor-gadget: %s\n", error.c_str());
            return 2;
        }
        return 0;
    }
    if (device.empty()) {
        std::fprintf(stderr, "quandor-gadget: give the node to serve, --create or --remove\n%s",
                     app.help().c_str());
        return 1;
    }
    return Serve(device, options, log, stopAfter);
}
