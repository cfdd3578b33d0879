/*
 * Checks the in-place alpha conversions and the row flip on pictures small enough to work out by
 * hand; the conversions take a count of pixels, not of bytes.
 */
#include "hostkit/PixelOps.h"

#include <gtest/gtest.h>

namespace {

TEST(PixelOps, PremultiplyThenUnpremultiplyKeepsOpaqueAndRoundsTranslucent) {
    std::vector<uint8_t> rgba = {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0};
    hostkit::premultiplyAlpha(rgba.data(), 3);
    // At alpha 128 the red becomes 200 * 128 / 255 = 100.4, stored as 100.
    EXPECT_EQ(rgba, (std::vector<uint8_t>{200, 100, 50, 255, 100, 50, 25, 128, 0, 0, 0, 0}));
    hostkit::unpremultiplyAlpha(rgba.data(), 3);
    EXPECT_EQ(rgba[0], 200);
    // Going back gives 100 * 255 / 128 = 199.2, so a step may be lost.
    EXPECT_NEAR(rgba[4], 200, 1);
    EXPECT_NEAR(rgba[5], 100, 1);
    EXPECT_NEAR(rgba[6], 50, 1);
    EXPECT_EQ(rgba[8], 0);
}

TEST(PixelOps, UnpremultiplyClampsColourAboveAlpha) {
    std::vector<uint8_t> rgba = {90, 10, 0, 60};
    hostkit::unpremultiplyAlpha(rgba.data(), 1);
    // 90 * 255 / 60 = 382.5 does not fit a byte.
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 43);  // 10 * 255 / 60 = 42.5
}

TEST(PixelOps, FlipRowsReversesRowOrder) {
    hostkit::Image image(2, 3);
    for (int y = 0; y < 3; ++y)
        image.pixel(0, y)[0] = static_cast<uint8_t>(y);
    hostkit::flipRows(image);
    EXPECT_EQ(image.pixel(0, 0)[0], 2);
    EXPECT_EQ(image.pixel(0, 1)[0], 1);
    EXPECT_EQ(image.pixel(0, 2)[0], 0);
}

}  // namespace
