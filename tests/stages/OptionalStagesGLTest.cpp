// The history, pre-pass and state stages in a headless context, observed
// through what the probe effect's shaders receive (see StageProbe.h) and
// through the stages' own targets.

#include "StageProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

using namespace stages_test;

using Rgb = std::array<int, 3>;

// The probe's output is read as eight strips of 8 pixels, which fill exactly 64 columns. Half
// scale gives 32 x 18 without rounding. The expected sizes and texel widths in the tests below are
// written out for these numbers, so changing them means changing those too.
constexpr int kWidth = 64;
constexpr int kHeight = 36;

// A different opaque colour for every frame of a sequence.
Rgb frameColour(int k)
{
    // Valid for k from 0 to 7: k = 7 gives 230, 45, 145, while k = 8 would put red at 260 and wrap
    // in the cast to uint8_t. Neighbouring frames differ by at least 15 in each channel, far more
    // than the tolerance of 2, so a snapshot cannot be mistaken for its neighbour.
    return {20 + 30 * k, 220 - 25 * k, 40 + 15 * k};
}

Rgb column(const hostkit::Image& out, int index)
{
    // Reads the middle of an 8-pixel strip at half height: index 0 is x = 4, index 7 is x = 60.
    // Staying off the strip borders keeps rasterisation at the edges out of the result.
    const uint8_t* p = out.pixel(index * 8 + 4, out.height / 2);
    return {p[0], p[1], p[2]};
}

// A value of 0..1 as the probe writes it into an 8-bit channel.
int byteOf(double value)
{
    // The clamp comes first because the shader's value saturates in an 8-bit target: an age of 1.4
    // s shown doubled is 2.8 and must be expected as 255. Halves round away from zero, so 0.125
    // becomes 31.875 and then 32.
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

void expectRgbNear(const Rgb& actual, const Rgb& expected, int tolerance, const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << what << ", channel " << c;
}

void showColour(ProbeRig& rig, const Rgb& colour)
{
    rig.setInputColour(static_cast<uint8_t>(colour[0]), static_cast<uint8_t>(colour[1]),
                       static_cast<uint8_t>(colour[2]));
}

std::array<float, 4> centreTexel(GLuint texture, int width, int height)
{
    const std::vector<float> texels = readFloatTexture(texture, width, height);
    // Four floats per texel, rows one after the other: for 32 x 18 the centre is (9 * 32 + 16) * 4
    // = 1216.
    const size_t at = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    return {texels[at], texels[at + 1], texels[at + 2], texels[at + 3]};
}

// [SECTION] History

TEST(HistoryStage, SamplersShowSnapshotsNewestFirstWithTheirAges)
{
    // Each length gets a rig of its own, so no snapshot or capture time carries over from the
    // length before.
    for (int32_t count = 1; count <= 4; ++count) {
        SCOPED_TRACE("history of " + std::to_string(count));
        ProbeRig rig(kWidth, kHeight, {count, false, false});
        ASSERT_TRUE(rig.initialise());

        // Captures every 0.125 s (interval 0.1): the first frame fills the
        // whole history, the next five each replace the oldest snapshot.
        constexpr double kStep = 0.125;
        // 0.125 s exceeds the interval, so each of the six frames is captured. With a history of
        // 3, the snapshots left afterwards are those of k = 5, 4 and 3.
        for (int k = 0; k <= 5; ++k) {
            showColour(rig, frameColour(k));
            ASSERT_EQ(rig.frame(k * kStep), FF_SUCCESS);
        }
        // Too soon for a capture: this input is not taken, the ages grow.
        const double now = 5 * kStep + 0.0625;
        showColour(rig, frameColour(6));
        ASSERT_EQ(rig.frame(now), FF_SUCCESS);

        const hostkit::Image out = rig.output();
        std::array<double, 4> ages{};
        for (int slot = 0; slot < 4; ++slot) {
            // Slots past the end of the history repeat the oldest snapshot. With count 2, slot 0
            // expects frame 5 and slots 1 to 3 all expect frame 4.
            const int capturedAt = std::max(0, 5 - std::min(slot, count - 1));
            expectRgbNear(column(out, slot), frameColour(capturedAt), 2, "echoTex" + std::to_string(slot));
            ages[slot] = now - capturedAt * kStep;
        }
        // The probe shows ages doubled. The newest is 0.0625 s old and reads 32; the oldest case,
        // slot 3 with count 4, is 0.6875 - 0.25 = 0.4375 s and reads 223, still below the clamp.
        const Rgb shownAges = {byteOf(ages[0] * 2), byteOf(ages[1] * 2), byteOf(ages[2] * 2)};
        expectRgbNear(column(out, 4), shownAges, 2, "echoAge.xyz");
        const Rgb more = column(out, 5);
        EXPECT_NEAR(more[0], byteOf(ages[3] * 2), 2) << "echoAge.w";
        EXPECT_NEAR(more[1], byteOf(count / 4.0), 1) << "echoCount";
    }
}

// One change of host time and whether the history must start over. The 1.4 s gap is the
// counter-example: long, but still not a pause.
struct GapCase {
    const char* name;
    double jump;  // host time from the last frame to the next
    bool restarts;
};

TEST(HistoryStage, APauseOrTimeGoingBackRestartsTheHistory)
{
    const GapCase cases[] = {
        {"pause of 2 s", 2.0, true},
        {"host time went back", -0.5, true},
        {"gap of 1.4 s", 1.4, false},
    };
    for (const GapCase& gap : cases) {
        SCOPED_TRACE(gap.name);
        ProbeRig rig(kWidth, kHeight, {2, false, false});
        ASSERT_TRUE(rig.initialise());
        double t = 10.0;
        for (int k = 0; k < 4; ++k, t += 0.125) {
            showColour(rig, frameColour(k));
            ASSERT_EQ(rig.frame(t), FF_SUCCESS);
        }
        // The loop has already moved t one step past the last frame, so that step is taken off
        // again. The last frame was at 10.375; a jump of 1.4 puts the next one at 11.775, and -0.5
        // puts it at 9.875.
        t += gap.jump - 0.125;
        showColour(rig, frameColour(7));
        ASSERT_EQ(rig.frame(t), FF_SUCCESS);

        const hostkit::Image out = rig.output();
        expectRgbNear(column(out, 0), frameColour(7), 2, "echoTex0");
        if (gap.restarts) {
            // After a restart the one new frame fills the whole history, so every slot shows it
            // and every age is zero.
            for (int slot = 1; slot < 4; ++slot)
                expectRgbNear(column(out, slot), frameColour(7), 2, "echoTex" + std::to_string(slot));
            expectRgbNear(column(out, 4), {0, 0, 0}, 1, "echoAge.xyz");
            EXPECT_NEAR(column(out, 5)[0], 0, 1) << "echoAge.w";
        } else {
            // Without a restart the new frame replaces only the older of the two snapshots. Slot 1
            // then holds frame 3, and slots 2 and 3 repeat it as the oldest.
            for (int slot = 1; slot < 4; ++slot)
                expectRgbNear(column(out, slot), frameColour(3), 2, "echoTex" + std::to_string(slot));
            expectRgbNear(column(out, 4), {0, 255, 255}, 1, "echoAge.xyz (1.4 s, shown doubled and clamped)");
        }
    }
}

TEST(HistoryStage, ASnapshotHoldsTheContentAreaOfAPaddedInput)
{
    ProbeRig rig(kWidth, kHeight, {1, false, false});
    ASSERT_TRUE(rig.initialise());
    // Left half red, right half blue, in a texture twice as large: the rest
    // of the texture is transparent black.
    hostkit::Image picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = picture.pixel(x, y);
            p[0] = x < kWidth / 2 ? 255 : 0;
            p[2] = x < kWidth / 2 ? 0 : 255;
            p[3] = 255;
        }
    rig.setInput(picture, 128, 64);
    ASSERT_EQ(rig.frame(1.0), FF_SUCCESS);

    StageProbe& probe = *rig.probe;
    ASSERT_EQ(probe.echoWidth, 32);
    ASSERT_EQ(probe.echoHeight, 18);
    const hostkit::Image snapshot = hostkit::readTexture(probe.echoTex[0].textureId(), 32, 18);
    // First, middle and last row, each near both side edges. If the snapshot took in the whole 128
    // x 64 texture, the picture would cover only part of it, and the right-hand samples would be
    // transparent instead of opaque blue.
    for (int y : {0, 9, 17}) {
        const uint8_t* left = snapshot.pixel(1, y);
        const uint8_t* right = snapshot.pixel(30, y);
        EXPECT_EQ(left[0], 255) << "row " << y;
        EXPECT_EQ(left[3], 255) << "row " << y;
        EXPECT_EQ(right[2], 255) << "row " << y;
        EXPECT_EQ(right[3], 255) << "row " << y;
    }
}

// One Delay value, the time between frames, and for each of seven frames whether it must be
// captured.
struct IntervalCase {
    const char* name;
    float delay;
    double step;
    std::array<bool, 7> captures;
};

TEST(HistoryStage, TheDelayParameterSetsTheCaptureIntervalWithA20msFloor)
{
    // A frame is captured once the time since the last capture reaches the interval, equality
    // included: 0.25 is met by exactly two steps of 0.125. At 1/128 s per frame the 0.02 floor
    // needs three steps (0.0234), at 1/64 s two (0.03125). Delay 0.05 needs four (0.0625).
    const IntervalCase cases[] = {
        {"Delay 0.25", 0.25f, 0.125, {true, false, true, false, true, false, true}},
        {"Delay 0 captures at most every 0.02 s", 0.0f, 1.0 / 128.0, {true, false, false, true, false, false, true}},
        {"Delay 0.01 is raised to 0.02", 0.01f, 1.0 / 64.0, {true, false, true, false, true, false, true}},
        {"Delay 0.05", 0.05f, 1.0 / 64.0, {true, false, false, false, true, false, false}},
    };
    ProbeRig rig(kWidth, kHeight, {2, false, false, true, 0.0f});
    ASSERT_TRUE(rig.initialise());
    showColour(rig, frameColour(0));
    double start = 0.0;
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.name);
        rig.probe->setParam("Delay", c.delay);
        start += 100.0;  // far from the last case: the history restarts
        for (size_t k = 0; k < c.captures.size(); ++k) {
            const double t = start + static_cast<double>(k) * c.step;
            ASSERT_EQ(rig.frame(t), FF_SUCCESS);
            // A capture shows as the stage's last capture time being this frame's time. Exact
            // comparison works because the steps are powers of two and the starts are whole
            // numbers, so t has no rounding error.
            EXPECT_EQ(rig.probe->echoLastCapture == t, c.captures[k]) << "frame " << k;
        }
    }
}

TEST(HistoryStage, WithoutADelayParameterTheEffectsIntervalApplies)
{
    ProbeRig rig(kWidth, kHeight, {2, false, false});
    ASSERT_TRUE(rig.initialise());
    showColour(rig, frameColour(0));
    ASSERT_FLOAT_EQ(rig.probe->echoInterval, 0.1f);
    // Two steps of 0.0625 pass the 0.1 interval and one does not, so every second frame is
    // captured. The last capture is at 0.25, which the second half of the test builds on.
    const std::array<bool, 6> expected = {true, false, true, false, true, false};
    for (size_t k = 0; k < expected.size(); ++k) {
        const double t = static_cast<double>(k) * 0.0625;
        ASSERT_EQ(rig.frame(t), FF_SUCCESS);
        EXPECT_EQ(rig.probe->echoLastCapture == t, expected[k]) << "frame " << k;
    }
    rig.probe->echoInterval = 0.2f;
    // The new interval counts from the capture at 0.25, so the next is due at 0.45 and falls on
    // the frame at 0.5 (k = 2). The one after is due at 0.7, and the last frame, at 0.6875, comes
    // just before it.
    const std::array<bool, 6> slower = {false, false, true, false, false, false};
    for (size_t k = 0; k < slower.size(); ++k) {
        const double t = 0.3125 + static_cast<double>(k + 1) * 0.0625;
        ASSERT_EQ(rig.frame(t), FF_SUCCESS);
        EXPECT_EQ(rig.probe->echoLastCapture == t, slower[k]) << "frame " << k << " at interval 0.2";
    }
}

// [SECTION] Pre-pass

TEST(PreStage, RunsAtTheScaledOutputSizeWithTheFrameUniforms)
{
    ProbeRig rig(kWidth, kHeight, {0, true, false});
    ASSERT_TRUE(rig.initialise());
    StageProbe& probe = *rig.probe;
    probe.setParam("Render_Scale", 3.0f);  // 50%: the scaled output is 32 x 18
    hostkit::Image picture(kWidth, kHeight);
    rig.setInput(picture, 128, 64);  // maxUV (0.5, 0.5625)

    // The second argument is the bar phase. Starting at 0.9 makes the drop to 0.125 in the next
    // frame count as a new bar.
    ASSERT_EQ(rig.frame(0.0, 0.9f), FF_SUCCESS);
    ASSERT_EQ(probe.preWidth, 32);
    ASSERT_EQ(probe.preHeight, 18);
    EXPECT_EQ(probe.preTarget.getInternalFormat(), static_cast<GLenum>(GL_RGBA16F));
    std::array<float, 4> texel = centreTexel(probe.preTarget.textureId(), 32, 18);
    EXPECT_FLOAT_EQ(texel[0], 32.0f) << "resolution.x is the scaled output's";
    EXPECT_FLOAT_EQ(texel[1], 18.0f) << "resolution.y is the scaled output's";
    EXPECT_FLOAT_EQ(texel[2], 32.0f) << "1 / preTexel.x";
    EXPECT_FLOAT_EQ(texel[3], 18.0f) << "1 / preTexel.y";

    // The bar phase wraps between these frames; the pre-pass runs before the
    // main pass counts the new bar, the next frame sees it.
    probe.setParam("PreMode", 1.0f);
    probe.setParam("Level", 0.75f);
    ASSERT_EQ(rig.frame(0.05, 0.125f), FF_SUCCESS);
    texel = centreTexel(probe.preTarget.textureId(), 32, 18);
    EXPECT_FLOAT_EQ(texel[0], 0.75f) << "parameter uniform";
    EXPECT_NEAR(texel[1], 0.125f, 1e-3) << "beatClock before the main pass";
    EXPECT_NEAR(texel[2], 0.5f, 1e-3) << "maxUV.x";
    EXPECT_NEAR(texel[3], 0.5625f, 1e-3) << "maxUV.y";
    ASSERT_EQ(rig.frame(0.1, 0.25f), FF_SUCCESS);
    texel = centreTexel(probe.preTarget.textureId(), 32, 18);
    EXPECT_NEAR(texel[1], 1.25f, 1e-3) << "beatClock after one counted bar";

    // A fixed size replaces the size rules and asks for full floats.
    probe.preFixedWidth = 24;
    probe.preFixedHeight = 10;
    probe.setParam("PreMode", 0.0f);
    ASSERT_EQ(rig.frame(0.15, 0.3f), FF_SUCCESS);
    ASSERT_EQ(probe.preWidth, 24);
    ASSERT_EQ(probe.preHeight, 10);
    EXPECT_EQ(probe.preTarget.getInternalFormat(), static_cast<GLenum>(GL_RGBA32F));
    texel = centreTexel(probe.preTarget.textureId(), 24, 10);
    EXPECT_FLOAT_EQ(texel[0], 32.0f);
    EXPECT_FLOAT_EQ(texel[2], 24.0f);
    EXPECT_FLOAT_EQ(texel[3], 10.0f);
}

// [SECTION] State

struct StateStep {
    double time;
    float passes;  // what the state's pass counter reads afterwards
    float dt;
    const char* why;
};

// The steps share one rig and build on each other, so their order matters. Three passes run per
// frame, and the counter goes 3, 6, 9, 12 until a reset starts it at 3 again. After a reset the
// step is 1/60 whatever the host time did; otherwise it is the elapsed time held between 1/240 and
// 1/15.
TEST(StateStage, IterationsChainAndTheStepFollowsHostTime)
{
    ProbeRig rig(kWidth, kHeight, {0, true, true});
    ASSERT_TRUE(rig.initialise());
    StageProbe& probe = *rig.probe;
    probe.stateIterations = 3;
    rig.setInputColour(0, 0, 0);

    const StateStep steps[] = {
        {0.0, 3.0f, 1.0f / 60.0f, "first frame: reset"},
        {0.05, 6.0f, 0.05f, "continues"},
        {0.051, 9.0f, 1.0f / 240.0f, "step raised to 1/240"},
        {0.551, 12.0f, 1.0f / 15.0f, "step limited to 1/15"},
        {2.0, 3.0f, 1.0f / 60.0f, "gap over 1 s: reset"},
        {1.0, 3.0f, 1.0f / 60.0f, "host time went back: reset"},
        {1.9, 6.0f, 1.0f / 15.0f, "gap of 0.9 s continues"},
    };
    for (const StateStep& step : steps) {
        SCOPED_TRACE(step.why);
        ASSERT_EQ(rig.frame(step.time), FF_SUCCESS);
        ASSERT_EQ(probe.stateWidth, kWidth);
        ASSERT_EQ(probe.stateHeight, kHeight);
        EXPECT_FLOAT_EQ(probe.stateDt, step.dt);
        // stateIndex names the texture written last, so this reads the result of the frame's final
        // pass.
        const std::array<float, 4> texel = centreTexel(probe.stateTex[probe.stateIndex].textureId(), kWidth, kHeight);
        EXPECT_FLOAT_EQ(texel[0], step.passes) << "passes, each reading the one before";
        EXPECT_FLOAT_EQ(texel[1], 2.0f) << "stateIter of the last pass";
        EXPECT_NEAR(texel[2], step.dt, 1e-4) << "stateDt";
        EXPECT_FLOAT_EQ(texel[3], 64.0f) << "the pre-pass result is bound in the state pass";

        const Rgb shown = column(rig.output(), 6);
        // The counter is shown divided by 16, so the highest value here, 12, reads 191 without
        // clamping. The step is shown times 15, which maps its upper limit of 1/15 to full scale.
        EXPECT_NEAR(shown[0], byteOf(step.passes / 16.0), 1) << "main pass reads the newest state";
        EXPECT_NEAR(shown[1], byteOf(step.dt * 15.0), 1) << "main pass stateDt";
        EXPECT_NEAR(shown[2], byteOf(0.5), 1) << "main pass stateTexel";
    }
}

TEST(StateStage, ZeroIterationsRunNoPassButStillBindTheState)
{
    ProbeRig rig(kWidth, kHeight, {0, false, true});
    ASSERT_TRUE(rig.initialise());
    StageProbe& probe = *rig.probe;
    // An input 128 texels wide, so that a sampler left on unit 0 would tell.
    hostkit::Image picture(kWidth, kHeight);
    // The input is bright in every channel, so the zero expected from the cleared state cannot
    // come from sampling the input by mistake.
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = 200;
    rig.setInput(picture, 128, 64);

    // From the start: the cleared state is bound.
    probe.stateIterations = 0;
    ASSERT_EQ(rig.frame(0.0), FF_SUCCESS);
    hostkit::Image out = rig.output();
    EXPECT_NEAR(column(out, 7)[0], byteOf(64.0 / 256.0), 1) << "a 64 texel wide texture on stateTex";
    EXPECT_NEAR(column(out, 6)[0], 0, 1) << "cleared";
    // The first frame resets the state and sets the step to 1/60 even though no pass runs; 15/60
    // reads 64.
    EXPECT_NEAR(column(out, 6)[1], byteOf(15.0 / 60.0), 1) << "stateDt";

    probe.stateIterations = 2;
    ASSERT_EQ(rig.frame(0.05), FF_SUCCESS);
    ASSERT_EQ(rig.frame(0.1), FF_SUCCESS);
    // Two frames of two passes on top of the cleared state. A result of 2 would mean that the
    // second frame had started over.
    EXPECT_FLOAT_EQ(centreTexel(probe.stateTex[probe.stateIndex].textureId(), kWidth, kHeight)[0], 4.0f);

    // Later: nothing runs, the previous state stays bound.
    probe.stateIterations = 0;
    // The index must stay put when nothing runs. If it moved, the main pass would read a texture
    // that does not hold the newest state.
    const int32_t newest = probe.stateIndex;
    ASSERT_EQ(rig.frame(0.15), FF_SUCCESS);
    EXPECT_EQ(probe.stateIndex, newest);
    out = rig.output();
    EXPECT_NEAR(column(out, 6)[0], byteOf(4.0 / 16.0), 1) << "the previous state";
    EXPECT_NEAR(column(out, 7)[0], byteOf(64.0 / 256.0), 1);
}

// [SECTION] All stages together

TEST(OptionalStages, EveryBindingIsUndoneAndTheHostViewportComesBack)
{
    ProbeRig rig(kWidth, kHeight, {3, true, true});
    ASSERT_TRUE(rig.initialise());
    rig.probe->stateIterations = 2;
    rig.setInputColour(90, 120, 150);
    for (int k = 0; k < 3; ++k) {
        // The frame is driven by hand because the viewport needs an offset origin and a size other
        // than the framebuffer's. Only then does a viewport restored from the framebuffer size or
        // with a zero origin show up as an error.
        rig.target.bind();
        glViewport(3, 2, 50, 30);  // the host draws into part of its framebuffer
        rig.probe->setTime(k * 0.125);
        const hostkit::ffgl::FFGLTextureStruct host = rig.input.ffglTexture();
        // The host kit and the plug-in each have their own struct type, so the fields are copied
        // across. The struct and the pointer list are locals and must outlive the processOpenGL
        // call.
        FFGLTextureStruct texture{host.Width, host.Height, host.HardwareWidth, host.HardwareHeight, host.Handle};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct frame{1, list, rig.target.framebuffer()};
        ASSERT_EQ(rig.probe->processOpenGL(&frame), FF_SUCCESS);

        // The active unit has to be read before the loop below, which changes it itself. Unit 0 is
        // made active again afterwards so that the next frame starts from the usual state.
        GLint value = -1;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE0);
        for (GLuint unit : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 10u, 11u, 12u}) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
            EXPECT_EQ(value, 0) << "unit " << unit;
        }
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(value, 0);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), rig.target.framebuffer());
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 3);
        EXPECT_EQ(viewport[1], 2);
        EXPECT_EQ(viewport[2], 50);
        EXPECT_EQ(viewport[3], 30);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The stage targets follow the host viewport, not the plug-in's.
    EXPECT_EQ(rig.probe->echoWidth, 25);
    EXPECT_EQ(rig.probe->echoHeight, 15);
    EXPECT_EQ(rig.probe->stateWidth, 50);
    EXPECT_EQ(rig.probe->stateHeight, 30);
    EXPECT_EQ(rig.probe->preWidth, 50);
    EXPECT_EQ(rig.probe->preHeight, 30);
}

TEST(OptionalStages, ANewSizeRecreatesTheTargetsRestartsTheHistoryAndResetsTheState)
{
    ProbeRig rig(kWidth, kHeight, {2, true, true});
    ASSERT_TRUE(rig.initialise());
    StageProbe& probe = *rig.probe;
    for (int k = 0; k < 3; ++k) {
        showColour(rig, frameColour(k));
        ASSERT_EQ(rig.frame(k * 0.125), FF_SUCCESS);
    }
    // One pass per frame, the count in force when the test sets none, gives 3 after three frames.
    // A later reading of 1 therefore proves a reset.
    EXPECT_FLOAT_EQ(centreTexel(probe.stateTex[probe.stateIndex].textureId(), kWidth, kHeight)[0], 3.0f);

    // The host shrinks the viewport (the plug-in viewport stays).
    rig.width = 40;
    rig.height = 20;
    showColour(rig, frameColour(5));
    // Only 0.125 s after the last frame, so neither a pause nor time going back can explain the
    // restart; the new size alone must cause it. A state that merely continued would also show a
    // step of 1/15 instead of 1/60.
    ASSERT_EQ(rig.frame(0.375), FF_SUCCESS);
    EXPECT_EQ(probe.echoWidth, 20);
    EXPECT_EQ(probe.echoHeight, 10);
    EXPECT_EQ(probe.stateWidth, 40);
    EXPECT_EQ(probe.stateHeight, 20);
    EXPECT_EQ(probe.preWidth, 40);
    EXPECT_EQ(probe.preHeight, 20);
    const std::array<float, 4> state = centreTexel(probe.stateTex[probe.stateIndex].textureId(), 40, 20);
    EXPECT_FLOAT_EQ(state[0], 1.0f) << "state reset with the new targets";
    EXPECT_FLOAT_EQ(probe.stateDt, 1.0f / 60.0f);
    // The snapshots are read directly, not through the shader's slots. Both must hold the new
    // frame, because the history is filled whole after the targets are recreated.
    for (int slot = 0; slot < 2; ++slot) {
        const hostkit::Image snapshot = hostkit::readTexture(probe.echoTex[slot].textureId(), 20, 10);
        const uint8_t* p = snapshot.pixel(10, 5);
        expectRgbNear({p[0], p[1], p[2]}, frameColour(5), 2, "snapshot " + std::to_string(slot));
    }
}

}  // namespace
