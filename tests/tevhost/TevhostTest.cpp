// tevhost as a user runs it: each test starts the built tool with a command
// line, then looks at its exit code, its messages and the files it wrote.
//
// The real plug-in shows that tevhost drives it (info, renders, --set by
// name, display name and label, repeatable renders). The fixture effect,
// whose output is a known function of its input, shows that parameter
// values, chained instances and inputs arrive as they should; the other
// fixtures provide the failures the real plug-in never produces.

#include "TevhostSupport.h"

#include <fstream>

namespace {

using namespace tevhost_test;

// --- The real plug-in ----------------------------------------------------------

TEST_F(TevhostTest, InfoDescribesThePlugin) {
    const RunResult run = tevhost({"info", kPlugin});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each text may stand anywhere in the output; their order is not checked. A miss prints the
    // whole output.
    for (const char* expected : {"R7K2", "Tev Lumeridge", "effect", "FFGL 2.1", "Version      1.0", "23 parameters",
                                 "Slits", "20 .. 600", "Volume 3D", "Render Scale", "Auto, Full, 75%, 50%", "Light"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// The still is 96x54 and the request 64x36, so a render that kept the input's size would fail
// here. One still has to serve for three frames.
TEST_F(TevhostTest, StillImageRendersToPngFramesOfTheAskedSize) {
    const fs::path still = makeStill("still.png", 96, 54, 230, 120, 40);
    const RunResult run = tevhost({"render", kPlugin, "-i", still.string(), "-s", "64x36", "-n", "3", "-o", "frames"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<fs::path> frames = framesIn(directory / "frames");
    ASSERT_EQ(frames.size(), 3u);
    // Numbering starts at 0 and is padded to five digits, which framesIn relies on for its order.
    EXPECT_EQ(frames[0].filename(), "frame_00000.png");
    for (const fs::path& frame : frames) {
        const Picture picture = loadPicture(frame);
        EXPECT_EQ(picture.width, 64);
        EXPECT_EQ(picture.height, 36);
        EXPECT_TRUE(hasContent(picture)) << frame;
    }
    expectNoPartialFiles();
}

// tevhost sets FX_DEMO_CLOCK for the plug-in by default: renders follow
// host time and repeat exactly, with nothing set in the environment.
TEST_F(TevhostTest, DemoSceneRenderIsRepeatableByDefault) {
    // No -i is given, so the plug-in has no input picture to draw from. The runs differ in their
    // output folder alone.
    ASSERT_EQ(tevhost({"render", kPlugin, "-s", "64x36", "-n", "4", "-o", "first"}).exitCode, 0);
    ASSERT_EQ(tevhost({"render", kPlugin, "-s", "64x36", "-n", "4", "-o", "second"}).exitCode, 0);
    const std::vector<fs::path> first = framesIn(directory / "first");
    const std::vector<fs::path> second = framesIn(directory / "second");
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), 4u);
    // The files are compared byte for byte. The content check is needed as well, since two equally
    // blank renders would also match.
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(fileText(first[i]), fileText(second[i])) << first[i].filename();
        EXPECT_TRUE(hasContent(loadPicture(first[i]))) << first[i];
    }
}

TEST_F(TevhostTest, SetTakesNamesDisplayNamesAndLabels) {
    // Both runs get the same clock setting, so a difference between the pictures comes from the
    // --set values and not from timing.
    const std::vector<std::string> environment = {"FX_DEMO_CLOCK=1"};
    const RunResult plain = tevhost({"render", kPlugin, "-s", "64x36", "-n", "3", "-o", "plain.png"}, environment);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    // The names and labels are spelled in several ways on purpose, "scope=full frame" among them
    // in lower case.
    const RunResult set = tevhost({"render", kPlugin, "-s", "64x36", "-n", "3", "-o", "set.png", "--set", "Slits=40",
                             "--set", "Volume 3D=0.8", "--set", "Material=Light", "--set", "Render Scale=50%",
                             "--set", "scope=full frame"},
                            environment);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // A zero exit code alone does not rule out a warning, so the messages are searched too.
    EXPECT_EQ(set.err.find("warning"), std::string::npos) << set.err;
    // This shows that the settings together change the picture, not that each one does; the
    // fixture effect tests below check single values.
    EXPECT_NE(fileText(directory / "plain.png"), fileText(directory / "set.png"));
}

// --- Plumbing, shown with the fixture effect -----------------------------------

TEST_F(TevhostTest, ParameterValuesReachThePlugin) {
    const fs::path still = makeStill("still.png", 32, 18, 255, 255, 255);
    // Gain 0 leaves nothing; with the bar off the frame is fully transparent.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "dark.png", "--set", "Gain=0",
                       "--set", "Bar=off"})
                  .exitCode,
              0);
    const Picture dark = loadPicture(directory / "dark.png");
    // An unreadable picture has no bytes, and the loop below would then pass without checking
    // anything.
    ASSERT_EQ(dark.width, 32);
    // Starts at the first alpha byte and steps from pixel to pixel; byte 7 belongs to pixel 1.
    for (size_t i = 3; i < dark.rgba.size(); i += 4)
        ASSERT_EQ(dark.rgba[i], 0) << "pixel " << i / 4;

    // "Colour Mode" by display name, "invert" as a loosely written label:
    // the opaque centre turns into its complement.
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "inverted.png", "--set",
                       "Colour Mode=invert", "--set", "Bar=off"})
                  .exitCode,
              0);
    // The still is read back because makeStill shades it: at the centre, white becomes about 204,
    // 255, 204, so the inverted pixel should be near 51, 0, 51.
    const Picture source = loadPicture(still);
    const Picture inverted = loadPicture(directory / "inverted.png");
    // (16, 9) is the exact centre of a 32x18 still, where the disc is fully opaque. On the soft
    // edge, alpha would disturb the comparison.
    const unsigned char* before = source.pixel(16, 9);
    const unsigned char* after = inverted.pixel(16, 9);
    ASSERT_EQ(before[3], 255);
    EXPECT_EQ(after[3], 255);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(after[c], 255 - before[c], 3) << "channel " << c;
}

TEST_F(TevhostTest, ChainedInstancesFeedEachOther) {
    // At the centre the still is about 200, 40, 8. One inversion gives 55, 215, 247 and a second
    // leads back to the start. If the second instance were fed the still instead of the first
    // one's output, both pictures would be equal and the last check would fail.
    const fs::path still = makeStill("still.png", 32, 18, 250, 40, 10);
    // The count stays text because it serves both as an argument and as part of the file name.
    // "Colour_Mode" here and "Colour Mode" above must reach the same parameter.
    for (const char* count : {"1", "2"})
        ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", std::string("chain") + count + ".png",
                           "--instances", count, "--set", "Colour_Mode=Invert", "--set", "Bar=off"})
                      .exitCode,
                  0);
    const Picture source = loadPicture(still);
    const Picture once = loadPicture(directory / "chain1.png");
    const Picture twice = loadPicture(directory / "chain2.png");
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(once.pixel(16, 9)[c], 255 - source.pixel(16, 9)[c], 3) << "channel " << c;
        EXPECT_NEAR(twice.pixel(16, 9)[c], source.pixel(16, 9)[c], 3) << "channel " << c;
    }
}

TEST_F(TevhostTest, PowerOfTwoInputTexturesRenderTheSamePicture) {
    // Neither 40 nor 20 is a power of two; the next ones are 64 and 32. With a size such as 64x32
    // there would be nothing to pad and the test would show nothing.
    const fs::path still = makeStill("still.png", 40, 20, 200, 100, 50);
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "exact.png", "--set", "Bar=off"})
                  .exitCode,
              0);
    ASSERT_EQ(tevhost({"render", kFixture, "-i", still.string(), "-n", "1", "-o", "padded.png", "--set", "Bar=off",
                       "--pow2-input"})
                  .exitCode,
              0);
    const Picture exact = loadPicture(directory / "exact.png");
    const Picture padded = loadPicture(directory / "padded.png");
    // Equal sizes must be certain before both arrays are read with one index.
    ASSERT_EQ(exact.rgba.size(), padded.rgba.size());
    for (size_t i = 0; i < exact.rgba.size(); ++i)
        ASSERT_NEAR(exact.rgba[i], padded.rgba[i], 2) << "byte " << i;
}

TEST_F(TevhostTest, ImageSequenceInputAndContactSheet) {
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "48x27", "-n", "5", "-o", "source"}).exitCode, 0);
    // Neither -s nor -n is given: size and frame count have to come from the five 48x27 pictures
    // just rendered. %05d matches their five-digit numbers.
    const RunResult run = tevhost({"render", kFixture, "-i", "source/frame_%05d.png", "-o", "again", "--contact-sheet",
                             "sheet.png", "--contact-frames", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(framesIn(directory / "again").size(), 5u);
    const Picture sheet = loadPicture(directory / "sheet.png");
    // Three frames side by side take 144 pixels, and the sheet must be wider than that.
    EXPECT_GT(sheet.width, 3 * 48);
    EXPECT_TRUE(hasContent(sheet));
    // The summary is expected on stderr, so that stream is not empty after a successful render.
    EXPECT_NE(run.err.find("rendered 5 frames 48x27"), std::string::npos) << run.err;
}

TEST_F(TevhostTest, ARenderReplacesTheFramesOfAnEarlierOneWithYes) {
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "4", "-o", "out"}).exitCode, 0);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // tevhost runs. It stands for something of the user's that is not a frame.
    std::ofstream(directory / "out" / "notes.txt") << "kept";
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "out"}), "add -y", 1);
    // The last of the four old frames is still there, so the refused run has deleted nothing.
    EXPECT_TRUE(fs::exists(directory / "out" / "frame_00003.png"));
    ASSERT_EQ(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "out", "-y"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(directory / "out" / "frame_00001.png"));
    // The shorter render writes frames 0 and 1. Frame 2 of the earlier run has to go, or the
    // folder would mix two renders, while the notes stay.
    EXPECT_FALSE(fs::exists(directory / "out" / "frame_00002.png"));
    EXPECT_TRUE(fs::exists(directory / "out" / "notes.txt"));
}

TEST_F(TevhostTest, VideoRoundTrip) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const std::string name : {"clip.mp4", "clip.webm"}) {
        const RunResult encode = tevhost({"render", kFixture, "-s", "64x36", "-n", "10", "-o", name});
        ASSERT_EQ(encode.exitCode, 0) << encode.err;
        ASSERT_TRUE(fs::exists(directory / name));
        // Takes the extension, so "clip.mp4" decodes into "decoded-mp4" and the two formats do not
        // share a folder.
        const std::string folder = "decoded-" + name.substr(name.find('.') + 1);
        // With no -s or -n, the ten frames and their 64x36 size must be recovered from the video
        // itself.
        const RunResult decode = tevhost({"render", kFixture, "-i", name, "-o", folder});
        ASSERT_EQ(decode.exitCode, 0) << decode.err;
        const std::vector<fs::path> frames = framesIn(directory / folder);
        EXPECT_EQ(frames.size(), 10u) << name;
        // front() on an empty list is undefined, so the test stops here if nothing was decoded.
        ASSERT_FALSE(frames.empty());
        // Size and visible content are checked, not exact pixels, because video encoding may alter
        // them.
        const Picture first = loadPicture(frames.front());
        EXPECT_EQ(first.width, 64);
        EXPECT_EQ(first.height, 36);
        EXPECT_TRUE(hasContent(first));
    }
    expectNoPartialFiles();
}

// --- Failures ------------------------------------------------------------------

TEST_F(TevhostTest, MissingPluginIsAnError) {
    expectError(tevhost({"render", "/nonexistent/Effect.so", "-n", "1", "-o", "x.png"}), "not found");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, UnloadablePluginIsAnError) {
    // This file exists but cannot be loaded, so it has to give a different message from a missing
    // path.
    std::ofstream(directory / "fake.so") << "not a library";
    expectError(tevhost({"info", (directory / "fake.so").string()}), "cannot load plug-in");
}

TEST_F(TevhostTest, LibraryWithoutPlugMainIsAnError) {
    // This library has to load and then fail on its missing entry point, one step later than the
    // fake file above.
    expectError(tevhost({"render", kNoEntry, "-n", "1", "-o", "x.png"}), "has no plugMain");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, RefusedInstantiationIsAnError) {
    expectError(tevhost({"render", kRefusing, "-s", "32x18", "-n", "2", "-o", "frames"}), "refused to instantiate");
    // A refusal must not even leave an empty output folder behind.
    EXPECT_FALSE(fs::exists(directory / "frames"));
}

TEST_F(TevhostTest, UnknownParameterListsTheValidNames) {
    // The phrase covers the start of the list, so it also fixes the order of the first three
    // names. A wrong name must end with exit code 2.
    expectError(tevhost({"render", kPlugin, "-s", "32x18", "-n", "1", "-o", "x.png", "--set", "Bogus=1"}),
                "unknown parameter 'Bogus'; valid names: Slits, Amp, Freq", 2);
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, UnknownLabelListsTheOptions) {
    // Here the parameter exists and its label does not, so the message lists that parameter's
    // options instead. No exit code is given, so any non-zero one passes.
    expectError(tevhost({"render", kPlugin, "-s", "32x18", "-n", "1", "-o", "x.png", "--set", "Material=Plasma"}),
                "no option 'Plasma'; options: None, Auto, Fragment");
}

TEST_F(TevhostTest, UnreadableInputIsAnError) {
    // Three ways to fail share one message: a missing file, a file that is no picture, and a
    // numbered sequence in a folder that does not exist.
    expectError(tevhost({"render", kFixture, "-i", "missing.png", "-n", "1", "-o", "x.png"}), "cannot read input");
    std::ofstream(directory / "broken.png") << "not a picture";
    expectError(tevhost({"render", kFixture, "-i", "broken.png", "-n", "1", "-o", "x.png"}), "cannot read input");
    expectError(tevhost({"render", kFixture, "-i", "none/%04d.png", "-n", "1", "-o", "x.png"}), "cannot read input");
    EXPECT_FALSE(fs::exists(directory / "x.png"));
}

TEST_F(TevhostTest, UnwritableOutputIsAnError) {
    // A regular file where a folder is needed blocks the path even for a root user, which removed
    // permissions would not.
    std::ofstream(directory / "plain-file") << "in the way";
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "1", "-o", "plain-file/x.png"}), "cannot write");
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "plain-file/frames"}), "cannot write");
    // Nothing blocks this path; the .avi ending itself has to be refused.
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "clip.avi"}), "cannot write");
}

TEST_F(TevhostTest, VideoWithoutFfmpegIsAnError) {
    // The assignment reaches tevhost through env, so its search for ffmpeg fails even on a machine
    // that has it. This test therefore needs no skip.
    const std::vector<std::string> noTools = {"PATH=/nonexistent"};
    expectError(tevhost({"render", kFixture, "-s", "16x16", "-n", "2", "-o", "clip.mp4"}, noTools),
                "ffmpeg is not installed");
    EXPECT_FALSE(fs::exists(directory / "clip.mp4"));
    // The content does not matter: the missing tool must be reported, not an unreadable video.
    std::ofstream(directory / "clip.mov") << "whatever";
    expectError(tevhost({"render", kFixture, "-i", "clip.mov", "-n", "2", "-o", "frames"}, noTools),
                "ffmpeg is not installed");
}

TEST_F(TevhostTest, MalformedCommandLinesAreErrors) {
    const RunResult run = tevhost({"render", kFixture, "-s", "big", "-n", "1", "-o", "x.png"});
    expectError(run, "size must be WIDTHxHEIGHT", 2);
    // Exit code 2 and the opening of the message are checked directly, which leaves the wording
    // free; expectError would want a phrase.
    const RunResult both = tevhost({"render", kFixture, "-t", "1", "-n", "3"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err.rfind("tevhost: error: ", 0), 0u) << both.err;
}

}  // namespace
