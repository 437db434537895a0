/*
 * Builds the firmware files that the loader's tests read. HexRecord turns a type, an address and
 * bytes into one line of HEX text with a correct checksum, and the fixture gives a test its own
 * folder to write such text or raw bytes into. SetUp must have run before Write, because the
 * folder's path is set there.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace quandor::testing {

// One Intel HEX record with its checksum, upper-case, no line end.
inline std::string HexRecord(std::uint8_t type, std::uint16_t address,
                             const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> all = {static_cast<std::uint8_t>(bytes.size()),
                                     static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address & 0xFF), type};
    all.insert(all.end(), bytes.begin(), bytes.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : all) sum = static_cast<std::uint8_t>(sum + b);
    // The checksum brings the sum of all bytes to zero modulo 256: 02 00 00 04 00 00 adds up to
    // 06, so FA follows.
    all.push_back(static_cast<std::uint8_t>(-sum));
    std::string line = ":";
    char digits[3];
    for (std::uint8_t b : all) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
    }
    return line;
}

inline std::string DataRecord(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    return HexRecord(0x00, address, bytes);
}

inline const std::string kEndRecord = ":00000001FF";

// A scratch folder per test, removed afterwards.
class FirmwareFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test has slashes in its suite and test names, which would otherwise
        // become nested folders.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = MakeScratchFolder("quandor_fw_" + name);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path Write(const std::string& name, const std::string& content) {
        const auto path = dir_ / name;
        // Binary mode keeps "\n" and "\r\n" as given; the temporary stream closes here, so the
        // file is complete on return.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::filesystem::path WriteBytes(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes) {
        return Write(name, std::string(bytes.begin(), bytes.end()));
    }

    std::filesystem::path dir_;
};

}  // namespace quandor::testing
