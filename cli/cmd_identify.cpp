/*
 * Runs the identification that the pages use and prints what it learned about the servo. The
 * callback starts from a fresh table, IdentifyServo works on it in the mode chosen with --for, and
 * the same table then feeds either the printout or the failure message. Choosing position is not a
 * passive query, since it makes the servo move.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "ops/identify.h"

namespace quandor::cli {

namespace {

// Expects a table from a successful identification, since the lines below are derived from its
// version byte and its other registers.
void PrintServo(const ServoTable& table) {
    const std::uint8_t version = table[reg::FirmwareVersion];
    const int family = VersionFamily(version);
    std::printf("servo ID:        %d\n", table[reg::ServoId]);
    // The high four bits are the major number and the low four the minor, both in hexadecimal:
    // 0x1C prints as "0x1C (V1.C)".
    std::printf("firmware:        0x%02X (V%X.%X)\n", version, version >> 4, version & 0x0F);
    std::printf("byte order:      %s\n", table.ServoHighByteFirst() ? "big" : "little");
    std::printf("pulse scheme:    %s\n", Describe(PulseSchemeFor(version)));
    std::printf("gain labelling:  %s\n", Describe(GainLabellingFor(version)));
    // Family 0 stands for a version that belongs to no family, so it is printed as a word.
    if (family == 0)
        std::printf("family:          none\n");
    else
        std::printf("family:          %d\n", family);
}

}  // namespace

void AddIdentify(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand(
        "identify",
        "Find the servo, check its firmware and set it up for a page, as entering the program "
        "page (or the position page) does; leaves the adapter in bus mode");
    auto page = std::make_shared<std::string>("program");
    command
        ->add_option("--for", *page,
                     "program: torque and run off; position: torque, run and bus goal on, and "
                     "the goal 511 written, so the servo moves there")
        ->check(CLI::IsMember({"program", "position"}))
        ->capture_default_str();

    commands.push_back({command, [page](Session& session) {
                            ServoTable table = StartingTable();
                            // IsMember has let through just two words, so whatever is not
                            // "position" is "program".
                            const IdentifyMode mode = *page == "position" ? IdentifyMode::Position
                                                                          : IdentifyMode::Program;
                            const Identification found = IdentifyServo(session.Link(), table, mode);
                            if (found.result != IdentifyResult::Ok) {
                                // The table goes along because the message may need the version
                                // read before the failure.
                                return ReportIdentifyFailure(found, table);
                            }
                            PrintServo(table);
                            return int{kExitOk};
                        }});
}

}  // namespace quandor::cli
