// The plug-in's output against the reference frames recorded from the code
// before its stages were made cheaper (tests/reference/data, re-recorded by
// tests/reference/record). A cheaper way to the same pixels may move a value
// by float rounding, so each kept frame must have at least 99.5% of its
// pixels within 2/255 in every channel; the largest difference and the share
// are reported for every frame. On failure the actual, expected and
// difference pictures are written beside the test binary.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ReferenceScenes.h"

namespace {

// Set before the first frame of the process reads it.
const bool kDemoClock = [] {
    setenv("FX_DEMO_CLOCK", "1", 1);
    return true;
}();

constexpr int kTolerance = 2;           // per channel, in 1/255
constexpr double kRequiredShare = 0.995;

hostkit::PluginLibrary& plugin()
{
    static hostkit::PluginLibrary library(TEV_PLUGIN_PATH);
    return library;
}

void writeFailurePictures(const std::string& stem, const hostkit::Image& actual, const hostkit::Image& expected)
{
    hostkit::Image difference(actual.width, actual.height);
    for (size_t i = 0; i < actual.pixels.size(); ++i)
        difference.pixels[i] =
            (i % 4 == 3) ? 255 : static_cast<uint8_t>(std::min(255, 8 * std::abs(int(actual.pixels[i]) - int(expected.pixels[i]))));
    reference::writePng(stem + "-actual.png", actual);
    reference::writePng(stem + "-expected.png", expected);
    reference::writePng(stem + "-difference.png", difference);
}

class ReferenceFrames : public ::testing::TestWithParam<reference::Scene> {};

TEST_P(ReferenceFrames, MatchTheRecordedOutput)
{
    ASSERT_TRUE(kDemoClock);
    const reference::Scene& scene = GetParam();
    const hostkit::Image expected = reference::readPng(std::string(TEV_REFERENCE_DIR) + "/" +
                                                       reference::referenceFileName(scene));
    ASSERT_FALSE(expected.empty()) << "no reference for " << scene.name << "; record it with tests/reference/record";
    ASSERT_EQ(expected.width, scene.keptWidth());
    ASSERT_EQ(expected.height, scene.keptHeight() * reference::kKeptCount);

    hostkit::GLContext context;
    context.makeCurrent();
    hostkit::Image actual;
    ASSERT_NO_THROW(actual = reference::renderScene(plugin(), scene));

    bool failed = false;
    for (int k = 0; k < reference::kKeptCount; ++k) {
        const reference::FrameDifference d = reference::compareKeptFrame(actual, expected, k, kTolerance);
        std::printf("%s frame %d: largest difference %d/255, %.4f%% of pixels within %d/255\n", scene.name.c_str(),
                    reference::kKeptFrames[k], d.maxChannelError, 100.0 * d.shareWithin, kTolerance);
        RecordProperty("frame" + std::to_string(reference::kKeptFrames[k]) + "MaxDifference", d.maxChannelError);
        EXPECT_GE(d.shareWithin, kRequiredShare)
            << scene.name << " frame " << reference::kKeptFrames[k] << ": largest difference " << d.maxChannelError;
        failed = failed || d.shareWithin < kRequiredShare;
    }
    if (failed)
        writeFailurePictures("reference-" + scene.name, actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReferenceFrames, ::testing::ValuesIn(reference::scenes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
