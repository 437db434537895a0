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
    bool Open() override { return true; }
    bool IsOpen() const override { return true; }
    bool SendFeature(const std::uint8_t (&)[kReportSize]) override { return true; }
    ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int) override {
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
        link.Open();
        std::uint8_t out[130];
        const std::uint8_t n = size ? data[0] % 123 : 3;
        link.ReadServo(1, 0, n, out);
        link.PingServo(quandor::BROADCAST_ID);
        link.SendBootData(1, out);
    }
    {
        quandor::sim::SimulatedAdapter adapter;
        adapter.Open();
        for (std::size_t at = 0; at < size; at += HidTransport::kPayload) {
            std::uint8_t report[HidTransport::kReportSize] = {};
            std::memcpy(report + 1, data + at, std::min(HidTransport::kPayload, size - at));
            adapter.SendFeature(report);
            std::uint8_t payload[HidTransport::kPayload];
            adapter.ReadInput(payload, 0);
        }
    }
    return 0;
}
