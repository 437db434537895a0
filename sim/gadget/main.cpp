// quandor-gadget: the simulated adapter behind a USB HID gadget. The machine
// the gadget is plugged into (or this one, through dummy_hcd) sees a real
// USB adapter and talks to the simulated servo through its own HID stack.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "common/parse_number.h"
#include "common/read_file.h"
#include "link/adapter_ids.h"
#include "sim/gadget/configfs_gadget.h"
#include "sim/gadget/gadget_bridge.h"
#include "sim/gadget/serve_hidg.h"
#include "sim/sim_options.h"
#include "sim/simulated_adapter.h"

namespace {

// As quandorctl's, so that the scripts that drive both read them alike.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,    // bad arguments or names
    kExitDevice = 2,   // the node or the gadget cannot be used
    kExitBadFile = 3,  // the simulator's state file cannot be used
};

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
        return kExitUsage;
    }
    quandor::sim::SimulatedAdapter adapter(std::get<quandor::sim::SimOptions>(parsed));
    if (const std::string problem = adapter.StateError(); !problem.empty()) {
        std::fprintf(stderr, "quandor-gadget: %s\n", problem.c_str());
        return kExitBadFile;
    }
    (void)adapter.Open();  // adapter=none leaves it shut: every report is refused

    // Anything else is no gadget's node, and a file or a folder would be
    // always ready to read: the loop would spin at real-time priority.
    std::error_code ec;
    const auto type = std::filesystem::status(device, ec).type();
    if (!ec && type != std::filesystem::file_type::character) {
        std::fprintf(stderr, "quandor-gadget: %s is %s, not a character device like /dev/hidg0\n",
                     device.c_str(), quandor::FileTypeText(type).c_str());
        return kExitDevice;
    }
    const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "quandor-gadget: cannot open %s: %s\n", device.c_str(),
                     std::strerror(errno));
        return kExitDevice;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {  // replaced since it was looked at
        std::fprintf(stderr, "quandor-gadget: %s is not a character device like /dev/hidg0\n",
                     device.c_str());
        close(fd);
        return kExitDevice;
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
        return kExitDevice;
    }
    return saved ? kExitOk : kExitBadFile;
}

// Refuses a gadget name that could reach another folder, before anything is
// touched.
bool NameFits(const std::string& name) {
    const std::string problem = quandor::sim::GadgetNameProblem(name);
    if (problem.empty()) return true;
    std::fprintf(stderr, "quandor-gadget: %s\n", problem.c_str());
    return false;
}

int Run(int argc, char** argv) {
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
        "--remove", remove,
        "unbind and take down this gadget, one that --create made (stop its server first)");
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
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    std::string error;
    if (createOption->count()) {
        settings.name = create;
        if (!NameFits(create)) return kExitUsage;
        if (!ParseIds(ids, settings)) {
            std::fprintf(stderr, "quandor-gadget: --ids wants VID:PID in hex, e.g. 16c0:05df\n");
            return kExitUsage;
        }
        std::string path;
        if (!quandor::sim::CreateGadget(settings, path, error)) {
            std::fprintf(stderr, "quandor-gadget: %s\n", error.c_str());
            return kExitDevice;
        }
        std::printf("%s\n", path.c_str());
        return kExitOk;
    }
    if (removeOption->count()) {
        if (!NameFits(remove)) return kExitUsage;
        if (!quandor::sim::RemoveGadget(remove, error)) {
            std::fprintf(stderr, "quandor-gadget: %s\n", error.c_str());
            return kExitDevice;
        }
        return kExitOk;
    }
    if (device.empty()) {
        std::fprintf(stderr, "quandor-gadget: give the node to serve, --create or --remove\n%s",
                     app.help().c_str());
        return kExitUsage;
    }
    return Serve(device, options, log, stopAfter);
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever the system throws at it ends in a message, not an abort that
    // reads as a crash.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quandor-gadget: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quandor-gadget: failed for a reason the system did not name\n");
    }
    return kExitDevice;
}
