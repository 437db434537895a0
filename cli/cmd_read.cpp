/*
 * Reads a run of registers and prints them raw, as hex lines or as one JSON object. RunRead
 * settles the servo's ID, fills a buffer of COUNT bytes with a single Read and prints the bytes
 * only if that read succeeded.
 */
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "common/counted.h"
#include "link/packet.h"
#include "ops/fail_messages.h"

namespace quandor::cli {

namespace {

struct ReadOptions {
    int address = 0;
    int count = 0;
    int id = 0;
    CLI::Option* idOption = nullptr;
    bool json = false;
};

constexpr std::size_t kBytesPerLine = 16;

// Each line starts with the register address of its first byte, and the last may be shorter.
// Twenty bytes from address 40 give a line at 40 with 16 bytes and one at 56 with the remaining 4.
void PrintHex(int address, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += kBytesPerLine) {
        const auto line = bytes.subspan(i, std::min(kBytesPerLine, bytes.size() - i));
        std::printf("%d: %s\n", address + static_cast<int>(i), HexBytes(line).c_str());
    }
}

int RunRead(Session& session, const ReadOptions& options) {
    CServoUsb& link = session.Link();
    const auto id = ServoOnBus(link, options.idOption, options.id);
    if (!id) return kExitDevice;

    // Read gets no separate count: the size of this buffer says how many bytes are wanted, so it
    // has to be set before the call.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(options.count));
    const LinkResult reply = link.Read(*id, static_cast<std::uint8_t>(options.address), bytes);
    // Tested before the general failure, so that a refusal ends here and does not also print the
    // kReadFail line.
    if (ServoRefused(reply, "read")) return kExitDevice;
    if (!reply.Ok()) {
        std::fprintf(stderr, "%s (servo %d, %s at %d: %s)\n", kReadFail, *id,
                     Counted(options.count, "byte").c_str(), options.address,
                     Describe(reply).c_str());
        return kExitDevice;
    }
    if (options.json) {
        const nlohmann::json out = {{"id", *id}, {"address", options.address}, {"bytes", bytes}};
        std::printf("%s\n", out.dump().c_str());
    } else {
        PrintHex(options.address, bytes);
    }
    return kExitOk;
}

}  // namespace

void AddRead(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand(
        "read", "Read registers of the servo; bytes as the servo holds them, in its byte order");
    // The options write into this object through references, and the lambda's shared_ptr keeps it
    // alive until the command runs.
    auto options = std::make_shared<ReadOptions>();
    command->add_option("ADDR", options->address, "first register address")
        ->required()
        ->transform(NumberIn(0, 255));
    command->add_option("COUNT", options->count, "number of bytes")
        ->required()
        ->transform(NumberIn(1, static_cast<long>(kMaxParams)));
    options->idOption = AddIdOption(*command, options->id);
    command->add_flag("--json", options->json, "print {\"id\":..,\"address\":..,\"bytes\":[..]}");
    commands.push_back(
        {command, [options](Session& session) { return RunRead(session, *options); }});
}

}  // namespace quandor::cli
