/*
 * Registers the write subcommand and carries it out. Parsing fills one shared WriteOptions, the
 * parse callback then turns away protected addresses and too many bytes, and the closure added to
 * the command list later runs RunWrite on an open session. The address and bytes reach RunWrite
 * already held to 0..255 by their validators, so its casts to a byte lose nothing.
 */
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "common/counted.h"
#include "ops/fail_messages.h"

namespace quandor::cli {

namespace {

// The address takes one of the packet's parameters.
constexpr std::size_t kMaxWrite = kMaxParams - 1;

// Addresses 0..5 hold the servo's identity (byte order, version, ID, model):
// the program's windows never write them, and a wrong ID loses the servo.
constexpr int kFirstFreeAddress = 6;

// The parser writes into these fields through references, so the object must stay in place until
// parsing is done.
struct WriteOptions {
    int address = 0;
    std::vector<int> bytes;
    int id = 0;
    CLI::Option* idOption = nullptr;
    bool force = false;
};

int RunWrite(Session& session, const WriteOptions& options) {
    CServoUsb& link = session.Link();
    const auto id = ServoOnBus(link, options.idOption, options.id);
    if (!id) return kExitDevice;

    const std::vector<std::uint8_t> data(options.bytes.begin(), options.bytes.end());
    const auto count = static_cast<std::uint8_t>(data.size());
    const LinkResult reply = link.Write(*id, static_cast<std::uint8_t>(options.address), data);
    // Asked before the general check: a reply claimed as a refusal ends here and does not get the
    // failure message below as well.
    if (ServoRefused(reply, "write")) return kExitDevice;
    if (!reply.Ok()) {
        std::fprintf(stderr, "%s (servo %d, %s at %d: %s)\n", kWriteFail, *id,
                     Counted(count, "byte").c_str(), options.address, Describe(reply).c_str());
        return kExitDevice;
    }
    std::printf("servo %d: wrote %s at %d\n", *id, Counted(count, "byte").c_str(), options.address);
    return kExitOk;
}

}  // namespace

void AddWrite(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand(
        "write", "Write registers of the servo; bytes as the servo holds them, in its byte order");
    // Shared, because the parser's references and both closures use the options after AddWrite has
    // returned.
    auto options = std::make_shared<WriteOptions>();
    command->add_option("ADDR", options->address, "first register address")
        ->required()
        ->transform(NumberIn(0, 255));
    command->add_option("BYTE", options->bytes, "bytes to write, 0..255 each")
        ->required()
        ->transform(NumberIn(0, 255));
    options->idOption = AddIdOption(*command, options->id);
    command->add_flag("--force", options->force,
                      "also write addresses 0..5 (byte order, version, ID, model)");
    // Runs during app.parse, so a throw here becomes a usage error before any adapter is opened.
    // Address 5 needs --force, address 6 does not.
    command->callback([options] {
        if (options->address < kFirstFreeAddress && !options->force)
            throw CLI::ValidationError(
                "ADDR", "addresses 0.." + std::to_string(kFirstFreeAddress - 1) +
                            " hold the servo's byte order, version, ID and model, which the "
                            "program never writes; add --force to write them anyway");
        if (options->bytes.size() > kMaxWrite)
            throw CLI::ValidationError("BYTE", std::to_string(options->bytes.size()) +
                                                   " bytes given; one write takes at most " +
                                                   std::to_string(kMaxWrite));
    });
    commands.push_back(
        {command, [options](Session& session) { return RunWrite(session, *options); }});
}

}  // namespace quandor::cli
