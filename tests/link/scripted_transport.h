#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/hid_transport.h"

namespace quandor::testing {

// A transport that records every feature report and answers reads from a
// script, for checks at the level of single reports.
class ScriptedTransport : public HidTransport {
public:
    struct Shared {
        bool openResult = true;
        int refuseFeatureAt = -1;  // index of the first refused feature report
        std::vector<std::vector<std::uint8_t>> features;
        std::deque<std::vector<std::uint8_t>> inputs;  // payloads; an empty one times out
        int reads = 0;
        int discards = 0;
        // A read with no input left says this (a timeout unless told).
        ReadResult readResult = ReadResult::Timeout;
        // After a failed report the device is gone, and the system says why.
        bool goneAfterFailure = false;
        std::string problem;
        int looks = 0;
    };

    explicit ScriptedTransport(Shared& shared) : s_(shared) {}

    OpenResult Open() override {
        open_ = s_.openResult;
        return {open_, {}};
    }
    bool IsOpen() const override { return open_; }
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override {
        if (s_.refuseFeatureAt >= 0 && static_cast<int>(s_.features.size()) >= s_.refuseFeatureAt) {
            failed_ = true;
            return false;
        }
        s_.features.emplace_back(report, report + kReportSize);
        return true;
    }
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int) override {
        ++s_.reads;
        if (s_.inputs.empty() || s_.inputs.front().empty()) {
            if (!s_.inputs.empty()) s_.inputs.pop_front();
            failed_ = true;
            return s_.readResult;
        }
        std::memset(payload, 0, kPayload);
        std::memcpy(payload, s_.inputs.front().data(),
                    std::min(kPayload, s_.inputs.front().size()));
        s_.inputs.pop_front();
        return ReadResult::Ok;
    }
    void DiscardPendingInput() override { ++s_.discards; }
    std::string Describe() const override { return "scripted"; }
    std::string Problem() const override { return failed_ ? s_.problem : std::string(); }
    Presence Look() override {
        ++s_.looks;
        if (failed_ && s_.goneAfterFailure) return Presence::Gone;
        return HidTransport::Look();
    }

    // Queues a reply packet as the input reports that carry it.
    static void QueueReply(Shared& s, const std::vector<std::uint8_t>& packet) {
        for (std::size_t at = 0; at < packet.size(); at += kPayload)
            s.inputs.emplace_back(packet.begin() + at,
                                  packet.begin() + std::min(packet.size(), at + kPayload));
    }

private:
    Shared& s_;
    bool open_ = false;
    bool failed_ = false;
};

}  // namespace quandor::testing
