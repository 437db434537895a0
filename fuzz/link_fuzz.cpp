// Feeds arbitrary bytes to both ends of the link: as input reports to the
// reply checks of CServoUsb, and as feature reports to the simulated adapter
// and servo (which parse packets the way a device would).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"

namespace {

using quandor::HidTransport;

// Serves the fuzzer's bytes as input reports, 8 at a time.
class BytesTransport : public HidTransport {
public:
    BytesTransport(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    quandor::OpenResult Open() override { return {true, {}}; }
    bool IsOpen() const override { return true; }
    bool SendFeature(const std::uint8_t (&)[kReportSize]) override { return true; }
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int) override {
        if (at_ >= size_) return ReadResult::Timeout;
        std::memset(payload, 0, kPayload);
        const std::size_t n = std::min(kPayload, size_ - at_);
        std::memcpy(payload, data_ + at_, n);
        at_ += n;
        return ReadResult::Ok;
    }
    void DiscardPendingInput() override {}
    std::string Describe() const override { return "fuzz"; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        quandor::CServoUsb link(std::make_unique<BytesTransport>(data, size));
        static_cast<void>(link.Open());  // this transport always opens
        std::uint8_t out[130];
        const std::uint8_t n = size ? data[0] % 123 : 3;
        // Whatever the bytes make of the replies, only a crash or a read
        // out of bounds counts here.
        static_cast<void>(link.Read(1, 0, std::span(out, n)));
        static_cast<void>(link.Ping(quandor::BROADCAST_ID));
        static_cast<void>(link.BootData(std::span(out, 1)));
    }
    {
        quandor::sim::SimulatedAdapter adapter;
        static_cast<void>(adapter.Open());  // the simulated adapter is always there
        for (std::size_t at = 0; at < size; at += HidTransport::kPayload) {
            std::uint8_t report[HidTransport::kReportSize] = {};
            std::memcpy(report + 1, data + at, std::min(HidTransport::kPayload, size - at));
            adapter.SendFeature(report);
            std::uint8_t payload[HidTransport::kPayload];
            // Only drains the reply; the simulator's answer is not under test.
            static_cast<void>(adapter.ReadInput(payload, 0));
        }
    }
    return 0;
}
