// Debris through the built plug-in, seen as a host sees it: which parameter
// settings leave the output exactly as without debris, and that the debris
// route keeps a valid premultiplied picture and sheds pieces off a moving
// subject.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <cstring>
#include <string>

#include "support/PluginHarness.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace {

// Both instances of a comparison must see the same shader clock: the host
// time, not each instance's own wall clock. Set before the first frame of the
// process reads it.
const bool kDemoClock = [] {
    setenv("FX_DEMO_CLOCK", "1", 1);
    return true;
}();

constexpr int kWidth = 96;
constexpr int kHeight = 54;
constexpr double kStep = 1.0 / 30.0;

enum Material { kNone = 0, kAuto = 1, kLight = 8, kSandDust = 10 };

uint32_t paramIndex(const char* name)
{
    return plugin().parameterIndex(name);
}

void setDebris(uintptr_t instance, float material, float amount)
{
    ASSERT_EQ(plugin().setParameterFloat(instance, paramIndex("Material"), material), 0u);
    ASSERT_EQ(plugin().setParameterFloat(instance, paramIndex("Debris"), amount), 0u);
}

int differingPixels(const hostkit::Image& a, const hostkit::Image& b, int tolerance)
{
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tolerance) {
                ++count;
                break;
            }
    return count;
}

// Premultiplied: no colour component above alpha.
int invalidPremultipliedPixels(const hostkit::Image& image)
{
    int count = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint8_t a = image.pixels[i + 3];
        if (image.pixels[i] > a || image.pixels[i + 1] > a || image.pixels[i + 2] > a)
            ++count;
    }
    return count;
}

// Renders the same moving input through two instances frame by frame.
struct PairRun {
    HostFixture host{kWidth, kHeight};
    uintptr_t tested = 0;
    uintptr_t reference = 0;

    PairRun()
    {
        tested = host.instantiate();
        reference = host.instantiate();
    }
    ~PairRun()
    {
        if (tested)
            plugin().deinstantiate(tested);
        if (reference)
            plugin().deinstantiate(reference);
    }

    // Frame n of both; answers the two outputs.
    std::pair<hostkit::Image, hostkit::Image> frame(int n, float pixelsPerFrame)
    {
        host.setInput(movingSubject(kWidth, kHeight, pixelsPerFrame * n));
        const double time = 1.0 + n * kStep;
        EXPECT_EQ(host.render(tested, time), 0u);
        hostkit::Image a = host.readOutput();
        EXPECT_EQ(host.render(reference, time), 0u);
        hostkit::Image b = host.readOutput();
        return {std::move(a), std::move(b)};
    }
};

}  // namespace

// [SECTION] Settings that must leave the output untouched

struct DebrisCase {
    const char* name;
    float material;
    float amount;
};

inline std::ostream& operator<<(std::ostream& os, const DebrisCase& c)
{
    return os << c.name;
}

class DebrisOff : public ::testing::TestWithParam<DebrisCase> {};

TEST_P(DebrisOff, OutputEqualsARenderWithoutDebris)
{
    ASSERT_TRUE(kDemoClock);
    PairRun run;
    ASSERT_NE(run.tested, 0u);
    ASSERT_NE(run.reference, 0u);
    setDebris(run.tested, GetParam().material, GetParam().amount);
    setDebris(run.reference, kNone, 0.0f);
    // A moving subject: had debris run, pieces would have shown up by the end.
    for (int n = 0; n < 8; ++n) {
        const auto [out, ref] = run.frame(n, 1.5f);
        ASSERT_EQ(differingPixels(out, ref, 0), 0) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DebrisOff,
                         ::testing::Values(DebrisCase{"NoneWithAmount", kNone, 0.35f},
                                           DebrisCase{"AutoAtThreshold", kAuto, 0.001f},
                                           DebrisCase{"LightAtZero", kLight, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] The debris route

class DebrisOn : public ::testing::TestWithParam<DebrisCase> {};

TEST_P(DebrisOn, ValidPictureEqualOnFirstFrameAndPiecesLater)
{
    ASSERT_TRUE(kDemoClock);
    PairRun run;
    ASSERT_NE(run.tested, 0u);
    ASSERT_NE(run.reference, 0u);
    setDebris(run.tested, GetParam().material, GetParam().amount);
    setDebris(run.reference, kNone, 0.0f);

    int framesWithPieces = 0;
    for (int n = 0; n < 8; ++n) {
        const auto [out, ref] = run.frame(n, 1.5f);
        ASSERT_EQ(invalidPremultipliedPixels(out), 0) << "frame " << n;
        const int differing = differingPixels(out, ref, 1);
        // All pieces start dead and the body has no velocity yet, so the
        // first frame is the effect alone, passed through the composite.
        if (n == 0) {
            ASSERT_EQ(differing, 0);
        }
        framesWithPieces += differing > 0;
    }
    EXPECT_GT(framesWithPieces, 0) << "no piece ever showed over a moving subject";
}

INSTANTIATE_TEST_SUITE_P(Materials, DebrisOn,
                         ::testing::Values(DebrisCase{"Auto", kAuto, 0.35f}, DebrisCase{"SandDust", kSandDust, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebrisStill, StillSubjectShedsNothing)
{
    ASSERT_TRUE(kDemoClock);
    PairRun run;
    ASSERT_NE(run.tested, 0u);
    setDebris(run.tested, kSandDust, 1.0f);
    setDebris(run.reference, kNone, 0.0f);
    for (int n = 0; n < 10; ++n) {
        const auto [out, ref] = run.frame(n, 0.0f);
        ASSERT_EQ(differingPixels(out, ref, 1), 0) << "frame " << n;
    }
}
