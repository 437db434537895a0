// HEX files as a real converter writes them: extended and start-address
// records, several record lengths. Each must load back to the exact image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "firmware/firmware_files.h"
#include "firmware/firmware_loader.h"

namespace quandor {
namespace {

struct ConverterCase {
    const char* name;
    std::string arguments;  // output options after "-o FILE -intel"
    std::size_t size;
};

void PrintTo(const ConverterCase& c, std::ostream* os) {
    *os << c.name;
}

class HexRoundTrip : public testing::FirmwareFiles,
                     public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(HexRoundTrip, LoadsTheImageTheConverterWrote) {
    const ConverterCase& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.size));
    std::vector<std::uint8_t> image(c.size);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const auto bin = WriteBytes("image.bin", image);
    const auto hex = dir_ / "image.hex";

    const std::string command = std::string(SREC_CAT_PATH) + " '" + bin.string() +
                                "' -binary -offset 0x8000 -o '" + hex.string() + "' -intel " +
                                c.arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const LoadResult r = LoadFirmware(hex);
    ASSERT_TRUE(r.Ok()) << MessageFor(r.error) << " " << r.detail;
    EXPECT_EQ(r.image.length, c.size);
    EXPECT_EQ(r.image.blockCount, (c.size + 63) / 64);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.image.data.begin()));
}

const ConverterCase kConverterCases[] = {
    {"Records16", "-obs=16", 6144},
    {"Records32LinearAndStart", "-obs=32 -address-length=4 -execution-start-address=0x8000", 6144},
    {"Records255", "-obs=255", 6000},
    {"SegmentAndStart", "-obs=20 -address-length=3 -execution-start-address=0x8000", 1000},
    {"OddLengthImage", "-obs=7", 101},
};

INSTANTIATE_TEST_SUITE_P(Converter, HexRoundTrip, ::testing::ValuesIn(kConverterCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandor
