// What a host composites must be valid premultiplied colour (no channel above
// alpha) after every framework step, whatever the parameters; and one frame
// with a non-finite "Inertia" must not spoil the frames after it. Through the
// built plug-in, with the demonstration clock so that instances agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/PluginHarness.h"

namespace {

using namespace testing_support;

// Read once per process by the plug-in, before the first frame.
const bool demoClockSet = (setenv("FX_DEMO_CLOCK", "1", 1), true);

constexpr double kStep = 1.0 / 30.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t paramIndex(const char* name)
{
    return plugin().parameterIndex(name);
}

// A textured disc over transparency, moving right by `speed` of the width
// per frame: the subject whose outline lit up above alpha. Its edge fades
// over a tenth of the radius, as a keyed subject's does.
hostkit::Image movingDisc(int width, int height, int frame, float speed = 0.012f)
{
    hostkit::Image image(width, height);
    const float cx = (0.3f + speed * frame) * width, cy = 0.5f * height, r = 0.3f * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel(x, y);
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            p[0] = static_cast<uint8_t>(60 + 190 * x / width);
            p[1] = static_cast<uint8_t>(230 - 150 * y / height);
            p[2] = ((x / 8 + y / 8) % 2) ? 240 : 70;
            p[3] = static_cast<uint8_t>(255.0f * std::clamp((r - d) / (0.1f * r), 0.0f, 1.0f));
        }
    return image;
}

// Pixels with a colour channel above alpha, and the worst excess.
struct Invalid {
    int pixels = 0;
    int worst = 0;
};

Invalid invalidPremultiplied(const hostkit::Image& image)
{
    Invalid found;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const int a = image.pixels[i + 3];
        int excess = 0;
        for (size_t c = 0; c < 3; ++c)
            excess = std::max(excess, int(image.pixels[i + c]) - a);
        found.pixels += excess > 0;
        found.worst = std::max(found.worst, excess);
    }
    return found;
}

struct Setting {
    const char* name;
    float value;
};

// [SECTION] The 3D studio look on a moving subject

TEST(OutputGuard, StudioLookOnAMovingDiscStaysPremultiplied)
{
    ASSERT_TRUE(demoClockSet);
    HostFixture host(640, 360);
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    for (const float studio : {0.1f, 0.3f, 0.6f, 1.0f}) {
        ASSERT_EQ(plugin().setParameterFloat(instance, paramIndex("Studio_3D"), studio), 0u);
        for (int frame = 1; frame <= 6; ++frame) {
            host.setInput(movingDisc(640, 360, frame));
            ASSERT_EQ(host.render(instance, frame * kStep), 0u);
            const Invalid found = invalidPremultiplied(host.readOutput());
            EXPECT_EQ(found.pixels, 0) << "Studio_3D " << studio << ", frame " << frame << ": worst by "
                                       << found.worst << "/255";
        }
    }
    plugin().deinstantiate(instance);
}

// [SECTION] Values no slider offers

struct ExtremeCase {
    const char* name;
    std::vector<Setting> settings;
};

void PrintTo(const ExtremeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExtremeValues : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeValues, KeepTheOutputPremultiplied)
{
    ASSERT_TRUE(demoClockSet);
    HostFixture host(320, 180);
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    for (const Setting& s : GetParam().settings)
        ASSERT_EQ(plugin().setParameterFloat(instance, paramIndex(s.name), s.value), 0u) << s.name;
    for (int frame = 1; frame <= 6; ++frame) {
        host.setInput(movingDisc(320, 180, frame, 0.03f));
        ASSERT_EQ(host.render(instance, frame * kStep), 0u);
        const Invalid found = invalidPremultiplied(host.readOutput());
        EXPECT_EQ(found.pixels, 0) << "frame " << frame << ": worst by " << found.worst << "/255";
    }
    plugin().deinstantiate(instance);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, ExtremeValues,
    ::testing::Values(
        // "Motion" beyond its range extrapolates the reveal's blend.
        ExtremeCase{"MotionThree", {{"Motion_Mode", 1.0f}, {"Motion", 3.0f}}},
        ExtremeCase{"MotionNegative", {{"Motion_Mode", 1.0f}, {"Motion", -2.0f}, {"Motion_Sens", 1.0f}}},
        ExtremeCase{"StudioHuge", {{"Studio_3D", 1e6f}}},
        ExtremeCase{"StudioInfinite", {{"Studio_3D", kInf}, {"Glow", 1.0f}}},
        ExtremeCase{"StudioAndRevealOverdriven",
                    {{"Studio_3D", 40.0f}, {"Motion_Mode", 1.0f}, {"Motion", 50.0f}, {"Glow", 100.0f},
                     {"Sat", 1e4f}, {"Volume_3D", 1e3f}, {"Mix", 7.0f}}},
        ExtremeCase{"NotANumberEverywhere",
                    {{"Studio_3D", kNaN}, {"Motion_Mode", 1.0f}, {"Motion", kNaN}, {"Volume_3D", kNaN},
                     {"Inertia", kNaN}, {"Mix", kNaN}}}),
    [](const auto& info) { return std::string(info.param.name); });

// [SECTION] A non-finite "Inertia"

class NonFiniteInertia : public ::testing::TestWithParam<float> {};

// The physics integrates its own state, so one bad frame used to stay for
// good. With a still subject the body is at rest, so an instance that had
// the bad frame must render exactly as one that did not, a few frames on.
TEST_P(NonFiniteInertia, OneFrameDoesNotSpoilTheFramesAfterIt)
{
    ASSERT_TRUE(demoClockSet);
    HostFixture host(320, 180);
    const uintptr_t spoiled = host.instantiate();
    const uintptr_t clean = host.instantiate();
    ASSERT_NE(spoiled, 0u);
    ASSERT_NE(clean, 0u);
    host.setInput(movingDisc(320, 180, 0));
    const uint32_t inertia = paramIndex("Inertia");
    for (int frame = 1; frame <= 10; ++frame) {
        ASSERT_EQ(plugin().setParameterFloat(spoiled, inertia, frame == 3 ? GetParam() : 1.0f), 0u);
        ASSERT_EQ(host.render(spoiled, frame * kStep), 0u);
        const hostkit::Image after = host.readOutput();
        ASSERT_EQ(host.render(clean, frame * kStep), 0u);
        const hostkit::Image expected = host.readOutput();
        if (frame >= 6) {
            EXPECT_EQ(after.pixels, expected.pixels) << "frame " << frame;
        }
    }
    plugin().deinstantiate(spoiled);
    plugin().deinstantiate(clean);
}

INSTANTIATE_TEST_SUITE_P(Values, NonFiniteInertia, ::testing::Values(kNaN, kInf, -kInf),
                         [](const auto& info) {
                             return std::isnan(info.param) ? std::string("NaN")
                                                           : info.param > 0 ? "PlusInfinity" : "MinusInfinity";
                         });

}  // namespace
