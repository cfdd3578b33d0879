// The field size for a viewport, without a GL context: the usual shapes keep
// 480 x round(480 x height / width), tall ones are bounded, and no 32-bit
// viewport size, however absurd, reaches an integer conversion out of range.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "framework/FieldSize.h"

namespace {

struct FieldCase {
    const char* name;
    uint32_t width, height;
    int32_t maxTextureSize;
    int32_t rows;
};

void PrintTo(const FieldCase& c, std::ostream* out)
{
    *out << c.name;
}

class FieldHeight : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldHeight, MatchesTheTable)
{
    const FieldCase& c = GetParam();
    EXPECT_EQ(fx::fieldHeightFor(c.width, c.height, c.maxTextureSize), c.rows);
}

constexpr uint32_t kMax32 = 4294967295u;

INSTANTIATE_TEST_SUITE_P(
    Viewports, FieldHeight,
    ::testing::Values(
        // The formula for every sane viewport.
        FieldCase{"Hd", 1920, 1080, 16384, 270}, FieldCase{"Portrait", 1080, 1920, 16384, 853},
        FieldCase{"Empty", 0, 0, 16384, 480}, FieldCase{"WideKeepsSixteenRows", 10000, 10, 16384, 16},
        FieldCase{"HalfRoundsAway", 960, 33, 16384, 17}, FieldCase{"FourToOne", 480, 1920, 16384, 1920},
        // Taller than 1:4 keeps 1920 rows.
        FieldCase{"JustBeyondFourToOne", 480, 1921, 16384, 1920}, FieldCase{"Tall", 64, 2200, 16384, 1920},
        FieldCase{"NearTheOldLimit", 64, 2184, 16384, 1920},
        // Absurd sizes: bounded before any integer conversion.
        FieldCase{"OneByAbsurd", 1, kMax32, 16384, 1920}, FieldCase{"AbsurdByOne", kMax32, 1, 16384, 16},
        FieldCase{"AbsurdSquare", kMax32, kMax32, 16384, 480}, FieldCase{"OneBySeventyThousand", 1, 70000, 16384, 1920},
        // Never above the context's texture limit; an unknown limit (0)
        // leaves the aspect bound alone.
        FieldCase{"SmallTextureLimit", 64, 2200, 1024, 1024}, FieldCase{"UnknownLimit", 64, 2200, 0, 1920}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

}  // namespace
