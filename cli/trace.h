#pragma once

#include <cstdio>

#include "link/servo_usb.h"

namespace quandor::cli {

// --trace: one line per packet on standard error, so that a script can keep
// the command's own output on standard output apart from the wire.
//   > FF FF FE 02 01 FE     a packet sent
//   < FF FF 01 02 00 FC     a reply received
//   ! timeout               a receive that failed, and why
class TraceObserver : public LinkObserver {
public:
    explicit TraceObserver(std::FILE* out = stderr) : out_(out) {}

    void OnSent(std::span<const std::uint8_t> packet) override;
    void OnReceived(std::span<const std::uint8_t> packet) override;
    void OnFailed(LinkError error) override;

private:
    std::FILE* out_;
};

}  // namespace quandor::cli
