/*
 * Checks how UpdateSpeedFigures turns a traverse's tick count and two angle limits into secPer60
 * and rpm. The table covers ordinary, equal and reversed limits; a separate test covers zero
 * ticks, where the call returns false.
 */
#include "motion/speed_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace quandor {
namespace {

struct FiguresCase {
    const char* name;
    std::int64_t ticks;
    int minLimit;
    int maxLimit;
    float secPer60;  // infinity for "infinite"
    int rpm;
    friend void PrintTo(const FiguresCase& c, std::ostream* os) { *os << c.name; }
};

class SpeedFiguresTest : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(SpeedFiguresTest, FromTicksAndLimits) {
    const FiguresCase& c = GetParam();
    SpeedFigures f;
    ASSERT_TRUE(UpdateSpeedFigures(f, c.ticks, c.minLimit, c.maxLimit));
    // Infinity needs its own branch, since inf minus inf is NaN and EXPECT_NEAR would fail.
    if (std::isinf(c.secPer60))
        EXPECT_TRUE(std::isinf(f.secPer60) && f.secPer60 > 0);
    else
        EXPECT_NEAR(f.secPer60, c.secPer60, 5e-5);
    EXPECT_EQ(f.rpm, c.rpm);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Traverses, SpeedFiguresTest,
    ::testing::Values(
        FiguresCase{"OneSecondOverTheFullTravel", 50, 0, 1023, 0.27273f, 36},
        FiguresCase{"DefaultLimitsAtThousandUnitsASecond", 30, 211, 811, 0.27900f, 35},
        FiguresCase{"SingleTickOverTheFullTravel", 1, 0, 1023, 0.005455f, 1833},
        FiguresCase{"EqualLimitsAreInfinitelySlow", 10, 500, 500, kInf, 0},
        FiguresCase{"ReversedLimitsGiveNegativeFigures", 10, 600, 400, -0.27900f, -35},
        FiguresCase{"ReversedFullTravelInOneTick", 1, 1023, 0, -0.005455f, -1833}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedFigures, ATraverseOfNoTicksLeavesTheFiguresAsTheyWere) {
    // Two reversals in one tick: the second has no time to divide.
    for (const auto& [minLimit, maxLimit] : {std::pair{500, 510}, {500, 500}, {600, 400}}) {
        // Starts from figures no case would produce, so any overwrite shows. Equal limits with
        // zero ticks must also return false instead of giving infinity.
        SpeedFigures f{1.5f, 7};
        EXPECT_FALSE(UpdateSpeedFigures(f, 0, minLimit, maxLimit));
        EXPECT_EQ(f.secPer60, 1.5f);
        EXPECT_EQ(f.rpm, 7);
    }
}

}  // namespace
}  // namespace quandor
