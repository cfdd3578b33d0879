// Size rules of the history, pre-pass and state targets and the order of the
// history snapshots; no GL context needed.

#include <gtest/gtest.h>

#include <ostream>

#include "framework/OptionalStageSizes.h"

namespace fx {
void PrintTo(const StageSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}
}  // namespace fx

namespace {

using fx::StageSize;

struct FitCase {
    int32_t width, height;
    double pixels;
    StageSize expected;
};

TEST(OptionalStageSizes, FitToPixelsKeepsTheAspectTruncatesAndKeepsEight)
{
    const FitCase cases[] = {
        {1920, 1080, 2073600.0, {1920, 1080}},  // exactly the budget: unchanged
        {3840, 2160, 2073600.0, {1920, 1080}},
        {2561, 1440, 2073600.0, {1920, 1079}},  // truncated, not rounded
        {1920, 1080, 1036800.0, {1357, 763}},
        {10, 1000000, 2073600.0, {8, 455367}},  // the short side is kept at 8
        {100000, 10, 2073600.0, {100000, 10}},  // within the budget: no minimum applied
        {3, 3, 4096.0, {3, 3}},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(fx::fitToPixels(c.width, c.height, c.pixels), c.expected)
            << c.width << "x" << c.height << " into " << c.pixels;
}

struct ViewportCase {
    int32_t width, height;
    float scale;
    StageSize expected;
};

TEST(OptionalStageSizes, HistorySnapshotsFollowTheViewportUpTo1920x1080)
{
    const ViewportCase cases[] = {
        {1920, 1080, 0.5f, {960, 540}},
        {64, 36, 0.5f, {32, 18}},
        {17, 33, 0.5f, {9, 17}},  // 8.5 and 16.5 round away from zero
        {10, 10, 0.5f, {8, 8}},
        {3840, 2160, 1.0f, {1920, 1080}},
        {4000, 4000, 0.75f, {1440, 1440}},
        {2561, 1440, 1.0f, {1920, 1079}},
    };
    for (const ViewportCase& c : cases)
        EXPECT_EQ(fx::historyTargetSize(c.width, c.height, c.scale), c.expected)
            << c.width << "x" << c.height << " at " << c.scale;
}

TEST(OptionalStageSizes, StateFollowsTheViewportUpTo1920x1080)
{
    const ViewportCase cases[] = {
        {3840, 2160, 1.0f, {1920, 1080}},
        {7680, 4320, 1.0f, {1920, 1080}},
        {1920, 1080, 1.0f, {1920, 1080}},
        {1920, 1080, 0.5f, {960, 540}},
        {64, 36, 1.0f, {64, 36}},
        {5, 5, 1.0f, {8, 8}},
        {10, 1000000, 1.0f, {8, 455367}},
    };
    for (const ViewportCase& c : cases)
        EXPECT_EQ(fx::stateTargetSize(c.width, c.height, c.scale), c.expected)
            << c.width << "x" << c.height << " at " << c.scale;
}

struct PreCase {
    int32_t scaledW, scaledH, scaledHRaw;
    float preScale;
    double maxPixels;
    int32_t fixedW, fixedH;
    StageSize expected;
};

TEST(OptionalStageSizes, PrePassSizeFromTheScaledOutput)
{
    constexpr double kBudget = 1036800.0;
    const PreCase cases[] = {
        {1920, 1080, 1080, 0.5f, kBudget, 0, 0, {1280, 720}},   // lifted to 720 lines
        {1280, 720, 720, 0.5f, kBudget, 0, 0, {1280, 720}},     // 720 lines or fewer: never reduced
        {3840, 2160, 2160, 0.5f, kBudget, 0, 0, {1357, 763}},   // 1920 x 1080, then the budget
        {2560, 1440, 1440, 0.5f, kBudget, 0, 0, {1280, 720}},   // exactly 720 lines: kept
        {1440, 810, 810, 0.5f, kBudget, 0, 0, {1280, 720}},
        {1282, 721, 721, 0.5f, kBudget, 0, 0, {1280, 720}},     // one line above 720 is tall
        {1080, 1920, 1920, 0.25f, kBudget, 0, 0, {405, 720}},   // portrait
        {1920, 1080, 1080, 1.0f, kBudget, 0, 0, {1357, 763}},
        {64, 36, 36, 0.5f, kBudget, 0, 0, {64, 36}},
        {16, 16, 10, 0.5f, kBudget, 0, 0, {16, 16}},            // the 16-line minimum output
        {128, 72, 72, 0.5f, 100.0, 0, 0, {85, 48}},             // budget never below 4096
        {1920, 1080, 1080, 0.5f, kBudget, 300, 200, {300, 200}},  // fixed size wins
        {4000, 4000, 4000, 0.5f, kBudget, 2500, 2500, {2500, 2500}},  // also over the budget
    };
    for (const PreCase& c : cases)
        EXPECT_EQ(fx::preTargetSize(c.scaledW, c.scaledH, c.scaledHRaw, c.preScale, c.maxPixels, c.fixedW, c.fixedH),
                  c.expected)
            << c.scaledW << "x" << c.scaledH << " (raw " << c.scaledHRaw << ") at " << c.preScale;
}

struct SlotCase {
    int32_t writeIndex, count;
    int32_t expected[4];  // snapshot index for sampler slots 0..3
};

TEST(OptionalStageSizes, SamplerSlotsShowSnapshotsNewestFirstAndRepeatTheOldest)
{
    const SlotCase cases[] = {
        {0, 1, {0, 0, 0, 0}},
        {0, 2, {1, 0, 0, 0}},
        {1, 2, {0, 1, 1, 1}},
        {0, 3, {2, 1, 0, 0}},
        {2, 3, {1, 0, 2, 2}},
        {1, 4, {0, 3, 2, 1}},
        {0, 4, {3, 2, 1, 0}},
    };
    for (const SlotCase& c : cases)
        for (int32_t order = 0; order < 4; ++order)
            EXPECT_EQ(fx::echoSnapshotForSlot(order, c.writeIndex, c.count), c.expected[order])
                << "slot " << order << ", next write " << c.writeIndex << ", count " << c.count;
}

}  // namespace
