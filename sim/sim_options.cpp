/*
 * Turns the simulator's option list into a SimOptions, cuts a list down for a follow-up run, and
 * holds the help text. Parsing starts from the struct's defaults, takes the text item by item from
 * the left, and checks conflicts between options only once the whole list is read, so the order of
 * items does not matter to them. The cut-down list is made from the text itself and is not
 * validated, so it suits a list that has already parsed. A new key needs its place in the parser,
 * in the help text and, if it describes the servo, in the list of facts to keep.
 */
#include "sim/sim_options.h"

#include <string>

#include "common/parse_number.h"

namespace quandor::sim {

// The first bad item ends the parse, and its message is returned in place of the options. When a
// key is given twice, the later value wins: "id=3,id=7" gives ID 7.
std::variant<SimOptions, std::string> ParseSimOptions(std::string_view text) {
    SimOptions o;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        // Without a comma, substr above took the whole rest, so the empty view here ends the loop.
        // Empty items are skipped, which lets "id=3,,speed=500," pass.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;

        // The one flag: nothing to say but that it is there.
        if (item == "bootloader") {
            o.bootloaderOnly = true;
            continue;
        }
        if (item == "nostart") {
            o.firmwareNeverStarts = true;
            continue;
        }
        // Only the first '=' splits the item, so a state path may hold one: "state=a=b.json" gives
        // the path "a=b.json". A comma cannot be part of a value, since it has already ended the
        // item.
        const auto eq = item.find('=');
        if (eq == std::string_view::npos)
            return "simulator option '" + std::string(item) + "' needs a value (key=value)";
        const std::string key(item.substr(0, eq));
        const std::string_view value = item.substr(eq + 1);
        const std::string bad =
            "bad value '" + std::string(value) + "' for simulator option '" + key + "'";

        // Writes out only when the value parses and lies within lo..hi, both ends included. The
        // narrowing casts below rely on these bounds: with 0..255 checked first, a value such as
        // 256 is refused instead of wrapping to 0.
        auto number = [&](long lo, long hi, long& out) {
            const std::optional<long> parsed = ParseNumber(value);
            if (!parsed || *parsed < lo || *parsed > hi) return false;
            out = *parsed;
            return true;
        };
        long n = 0;
        if (key == "id") {
            // The range stops at 253 because 254 is the broadcast ID, to which a servo answers
            // besides its own.
            if (!number(0, 253, n)) return bad + " (0..253)";
            o.id = static_cast<std::uint8_t>(n);
            o.idGiven = true;
        } else if (key == "version") {
            if (!number(0, 255, n)) return bad + " (0..255 or 0x00..0xFF)";
            o.version = static_cast<std::uint8_t>(n);
            o.versionGiven = true;
        } else if (key == "order") {
            if (value == "little")
                o.bigEndian = false;
            else if (value == "big")
                o.bigEndian = true;
            else
                return bad + " (little or big)";
            o.orderGiven = true;
        } else if (key == "servo") {
            if (value != "none") return bad + " (only servo=none)";
            o.servoPresent = false;
        } else if (key == "adapter") {
            if (value != "none") return bad + " (only adapter=none)";
            o.adapterPresent = false;
        } else if (key == "timing") {
            if (value == "none")
                o.timing = Timing::None;
            else if (value == "full")
                o.timing = Timing::Full;
            else if (value == "low")
                o.timing = Timing::Low;
            else
                return bad + " (none, full or low)";
        } else if (key == "state") {
            if (value.empty()) return bad + " (a file path)";
            o.statePath = std::string(value);
        } else if (key == "fleet") {
            // A second fleet replaces the first instead of adding to it.
            o.fleet.clear();
            std::string_view rest = value;
            while (true) {
                const auto colon = rest.find(':');
                const std::optional<long> v = ParseNumber(rest.substr(0, colon));
                if (!v || *v < 0 || *v > 255) return bad + " (versions V1:V2:..., each 0..255)";
                o.fleet.push_back(static_cast<std::uint8_t>(*v));
                // The last version has no colon after it, so the loop ends only once that one is
                // stored. "20:21" stores 20, leaves "21" as the rest, stores 21 and stops.
                if (colon == std::string_view::npos) break;
                rest = rest.substr(colon + 1);
            }
        } else if (key == "newversion") {
            // Zero is refused because versionAfterUpgrade uses it to mean that the servo keeps its
            // version.
            if (!number(1, 255, n)) return bad + " (1..255 or 0x01..0xFF)";
            o.versionAfterUpgrade = static_cast<int>(n);
        } else if (key == "bootloader") {
            // Reached only for "bootloader=...", as the bare flag was taken before the split.
            // Without this branch the message would call a known option unknown.
            return "simulator option 'bootloader' takes no value (bootloader, not bootloader=" +
                   std::string(value) + ")";
        } else if (key == "replug") {
            if (!number(1, 3600000, n)) return bad + " (milliseconds, 1..3600000)";
            o.replugMs = static_cast<int>(n);
        } else if (key == "reach") {
            const auto colon = value.find(':');
            const std::optional<long> lo = ParseNumber(value.substr(0, colon));
            // A single number leaves hi empty and is refused below. LO may equal HI: "300:300"
            // pins the reach to one position. Checking LO against HI and HI against 1023 also
            // bounds LO from above.
            const std::optional<long> hi = colon == std::string_view::npos
                                               ? std::nullopt
                                               : ParseNumber(value.substr(colon + 1));
            if (!lo || !hi || *lo < 0 || *lo > *hi || *hi > 1023)
                return bad + " (LO:HI, positions 0..1023, LO at most HI)";
            o.reachMin = static_cast<int>(*lo);
            o.reachMax = static_cast<int>(*hi);
        } else if (key == "speed") {
            if (!number(1, 100000, n)) return bad + " (1..100000 units per second)";
            o.speed = static_cast<int>(n);
        } else {
            // The remaining keys are counts that share one range, so the key only picks the field
            // to fill. Counting starts at 1 because 0 in these fields means the fault is off;
            // "drop=3" sets dropReply to 3.
            int* fault = key == "drop"      ? &o.dropReply
                         : key == "late"    ? &o.lateReply
                         : key == "badsum"  ? &o.badSumReply
                         : key == "wrongid" ? &o.wrongIdReply
                         : key == "badlen"  ? &o.badLenReply
                         : key == "refuse"  ? &o.refuseReply
                         : key == "nak"     ? &o.nakBlock
                         : key == "stuck"   ? &o.stuckBlock
                         : key == "unplug"  ? &o.unplugAfter
                                            : nullptr;
            if (!fault) return "unknown simulator option '" + key + "'";
            if (!number(1, 1000000, n)) return bad + " (a count from 1)";
            *fault = static_cast<int>(n);
        }
    }
    // One state file holds one servo; a row of them has no single state.
    if (!o.fleet.empty() && !o.statePath.empty())
        return std::string("simulator options 'fleet' and 'state' cannot be used together");
    // A fleet puts servos on the bus in turn, while servo=none leaves the bus empty.
    if (!o.fleet.empty() && !o.servoPresent)
        return std::string("simulator options 'fleet' and 'servo=none' cannot be used together");
    // Zero means not given for both fields. Without an unplug there is no moment from which the
    // delay could run.
    if (o.replugMs && !o.unplugAfter)
        return std::string("simulator option 'replug' needs 'unplug' (replug=MS after unplug=K)");
    return o;
}

std::string OptionsForNextRun(std::string_view text) {
    // Keys to carry over; whatever is not listed here is dropped without a message, so a new key
    // that describes the servo must be added. The flags bootloader and nostart are left out, and
    // so is any item without '='.
    static constexpr std::string_view kServoFacts[] = {"adapter", "servo",  "id",        "version",
                                                       "order",   "timing", "state",     "speed",
                                                       "reach",   "fleet",  "newversion"};
    // These only filter what kServoFacts has let through, so a key listed here alone would have no
    // effect.
    static constexpr std::string_view kStateFacts[] = {"id", "version", "order"};
    std::vector<std::string_view> kept;
    bool state = false;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const std::string_view key = item.substr(0, item.find('='));
        if (key == "state") state = true;
        for (const std::string_view fact : kServoFacts)
            if (key == fact && item.find('=') != std::string_view::npos) kept.push_back(item);
    }
    std::string out;
    // A second pass is needed because state may come after the keys it replaces.
    // "id=5,state=s.json,drop=3" first keeps id=5 and state=s.json, then gives "state=s.json";
    // without the state item, "id=5,drop=3" gives "id=5". Kept items stay in their order, so the
    // later of two equal keys still wins.
    for (const std::string_view item : kept) {
        const std::string_view key = item.substr(0, item.find('='));
        bool inState = false;
        for (const std::string_view fact : kStateFacts) inState = inState || key == fact;
        if (state && inState) continue;
        if (!out.empty()) out += ',';
        out += item;
    }
    return out;
}

// The defaults and ranges are written out by hand here, so a change to SimOptions or to the
// parser's limits has to be repeated in this text.
const char* SimOptionsHelp() {
    return "Simulator options, comma-separated key=value (the flag bootloader takes no value):\n"
           "  id=N            the servo's ID (default 1)\n"
           "  version=N       firmware version, decimal or 0x.. (default 0x14)\n"
           "  order=little|big  byte order of the servo's 16-bit registers (default little)\n"
           "  servo=none      no servo on the bus\n"
           "  adapter=none    no adapter plugged in\n"
           "  timing=none|full|low  report timing: none, full-speed or low-speed USB\n"
           "  state=PATH      keep the servo's registers and firmware in a JSON file\n"
           "  speed=N         motion speed in position units per second (default 1000)\n"
           "  reach=LO:HI     the servo turns no further out than positions LO and HI (a stop\n"
           "                  or a blocked horn): sent beyond, it stands there (default 0:1023)\n"
           "  fleet=V1:V2:... a row of servos of these firmware versions, one at a time, each\n"
           "                  from its factory settings; a servo leaves at the first ping on\n"
           "                  ID 254 after it was read or written, and the next one answers\n"
           "                  the third such ping after that (settings write --each)\n"
           "  newversion=V    a completed upgrade brings firmware version V (default: the\n"
           "                  servo keeps its version); either way it starts from defaults\n"
           "  bootloader      the servo's firmware is incomplete, as after a flash given up\n"
           "                  after its first block: it runs only its bootloader (answers the\n"
           "                  ping on ID 1 and the upgrade, nothing else, and ignores the\n"
           "                  pulse output) until a firmware flash completes\n"
           "  nostart         the bootloader takes every block, but the firmware does not\n"
           "                  start: the servo stays in its bootloader\n"
           "  drop=K          the K-th reply never comes\n"
           "  late=K          the K-th reply comes after its read has timed out\n"
           "  badsum=K        the K-th reply has a wrong checksum\n"
           "  wrongid=K       the K-th reply carries another ID\n"
           "  badlen=K        the K-th reply has a wrong length\n"
           "  refuse=K        the K-th reply carries error byte 0x08 (range error)\n"
           "  nak=B           firmware block B is answered 'again' once\n"
           "  stuck=B         firmware block B is answered 'again' every time\n"
           "  unplug=K        the adapter is unplugged after the K-th report\n"
           "  replug=MS       ...and plugged in again MS ms later (with unplug=K)\n";
}

}  // namespace quandor::sim
