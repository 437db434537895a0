#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tests/hidapi/fake_hidapi.h"

// Starts every test on a machine without devices and, at its end, checks what
// no test should leave behind: open handles, enumerations not freed, and
// calls hidapi would not survive. Objects that hold a handle must be gone
// before TearDown.
class FakeHidapiTest : public ::testing::Test {
protected:
    void SetUp() override { fakehid::Reset(); }

    void TearDown() override {
        EXPECT_EQ(fakehid::OpenHandles(), 0) << "a device handle was left open";
        EXPECT_EQ(fakehid::Calls().liveEnumerations, 0) << "an enumeration was not freed";
        EXPECT_THAT(fakehid::Calls().misuse, ::testing::IsEmpty());
        fakehid::Reset();
    }
};

// A packet as the adapter hands it in: 8-byte input reports, the last one
// padded with zeros, each arriving once the device has taken afterFeatures
// feature reports.
inline std::vector<fakehid::InputReport> AsInputReports(std::span<const std::uint8_t> packet,
                                                        std::size_t afterFeatures = 0) {
    std::vector<fakehid::InputReport> reports;
    for (std::size_t at = 0; at < packet.size(); at += 8) {
        std::vector<std::uint8_t> bytes(8, 0);
        for (std::size_t i = 0; i < 8 && at + i < packet.size(); ++i) bytes[i] = packet[at + i];
        reports.push_back({bytes, afterFeatures});
    }
    return reports;
}
