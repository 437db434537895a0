/*
 * Writes each packet or failure it is told of as one line to out_, marked by direction, with
 * packet bytes in hex.
 */
#include "cli/trace.h"

#include "link/packet.h"

namespace quandor::cli {

void TraceObserver::OnSent(std::span<const std::uint8_t> packet) {
    std::fprintf(out_, "> %s\n", HexBytes(packet).c_str());
}

void TraceObserver::OnReceived(std::span<const std::uint8_t> packet) {
    std::fprintf(out_, "< %s\n", HexBytes(packet).c_str());
}

void TraceObserver::OnFailed(LinkError error) {
    std::fprintf(out_, "! %s\n", Describe(error));
}

}  // namespace quandor::cli
