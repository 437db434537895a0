// HEX files as a real converter writes them: extended and start-address
// records, several record lengths. Each must load back to the exact image.
// The build made them with srec_cat from a random image; without srec_cat on
// the build machine the round trip is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "firmware/firmware_loader.h"

namespace quandor {
namespace {

class HexRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(HexRoundTrip, LoadsTheImageTheConverterWrote) {
#ifndef HEX_ROUND_TRIP_DIR
    GTEST_SKIP() << "srec_cat was not found when the tests were built";
#else
    const std::filesystem::path dir = HEX_ROUND_TRIP_DIR;
    const std::string name = GetParam();
    std::ifstream binFile(dir / (name + ".bin"), std::ios::binary);
    ASSERT_TRUE(binFile) << (dir / (name + ".bin")).string();
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(binFile)),
                                          std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());

    const LoadResult r = LoadFirmware(dir / (name + ".hex"));
    ASSERT_TRUE(r.Ok()) << MessageFor(r.error) << " " << r.detail;
    EXPECT_EQ(r.image.length, image.size());
    EXPECT_EQ(r.image.blockCount, (image.size() + 63) / 64);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.image.data.begin()));
#endif
}

// The cases that tests/firmware/CMakeLists.txt has srec_cat write.
INSTANTIATE_TEST_SUITE_P(Converter, HexRoundTrip,
                         ::testing::Values("Records16", "Records32LinearAndStart", "Records255",
                                           "SegmentAndStart", "OddLengthImage"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quandor
