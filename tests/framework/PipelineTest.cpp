// The frame pipeline in a real headless context: target sizes, render scale
// and routes, the beat clock, failure without input, the GL state a host
// relies on, and that nothing is left behind.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "effects/lumeridge/Orvo_Lumeridge.h"
#include "framework/FXBase.h"
#include "framework/MainVariants.h"
#include "framework/SharedTargets.h"
#include "framework/glsl/FieldPassGlsl.h"
#include "platform/Platform.h"
#include "support/PluginHarness.h"
#include "support/TestPictures.h"

namespace {

using testing_support::makeTestPicture;
using testing_support::movingSubject;

// The text mentions neither inertia nor bodyVel, so the framework's generic inertia stays on for
// effects built from it.
constexpr const char kPassThroughText[] = "void main()\n{\n    fragColor = safePM(srcPM(i_uv / maxUV));\n}\n";

// Opens the pipeline's bookkeeping to the tests.
template <class Base>
class Probe : public Base {
public:
    using Base::beatCount;
    using Base::fieldHeight;
    using Base::fieldWidth;
    using Base::blockMarks;
    using Base::blockMarksProgram;
    using Base::mainVariants;
    using Base::maskField;
    using Base::maskRaw;
    using Base::scaledTarget;
    using Base::scaledTargetH;
    using Base::scaledTargetW;

    // The name must be one the effect has, since the result of findParam is used unchecked.
    void setParam(const char* name, float value) { this->findParam(name)->setValue(value); }

    // What the main pass saw just before its draw: whether its program reads
    // the displacement from the inertia pass ("fxInertiaPre" 1, or the
    // build of the main shader that has that fixed), and unit 15.
    struct Seen {
        // Both values describe the latest main draw and mean nothing before the first frame.
        bool inertiaPre = false;
        GLint unit15 = 0;
    } seen;

    // Runs with the main program already in use and its textures bound, which is the one moment
    // when both can be read: after the frame the program is 0 and the units are empty again.
    void beforeMainDraw() override
    {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        // The location is -1 when the linked program has no such active uniform. That is the case
        // for a build with the choice fixed, which is then recognised by its program id instead.
        const GLint location = glGetUniformLocation(static_cast<GLuint>(program), "fxInertiaPre");
        if (location >= 0) {
            // Starts at a value that cannot pass for 1, so a query that writes nothing reads as
            // "off".
            float value = -1.0f;
            glGetUniformfv(static_cast<GLuint>(program), location, &value);
            seen.inertiaPre = value == 1.0f;
        } else {
            seen.inertiaPre = false;
            // The index of a variant is itself the set of its fixed steps, one bit each, so the
            // matching index tells whether the inertia bit is set. Without a match the answer
            // stays false.
            for (uint32_t steps = 0; steps < fx::kMainStepCombinations; ++steps)
                if (this->mainVariants[steps].programId() == static_cast<GLuint>(program))
                    seen.inertiaPre = (steps & fx::kStepInertiaPre) != 0;
        }
        // The binding query answers for the active unit, so unit 15 has to be selected first. Unit
        // 0 is left active for the draw that follows.
        glActiveTexture(GL_TEXTURE15);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &seen.unit15);
        glActiveTexture(GL_TEXTURE0);
    }
};

class PassThroughEffect : public FXBase {
public:
    // Configures in the constructor, so an instance has its parameters before any GL call; the
    // render scale case depends on that.
    PassThroughEffect() { configure(kPassThroughText, true, 0, 0); }
};

using PassThroughProbe = Probe<PassThroughEffect>;
using LumeridgeProbe = Probe<Orvo_Lumeridge>;

// A host: context, input picture and framebuffer, driving one instance's
// frames directly.
class Host {
public:
    // The context has to be current before the loader runs and before any GL object is made.
    Host(int width, int height) : width(width), height(height)
    {
        context.makeCurrent();
        // A static local, so the loader runs for the first host only and later hosts reuse its
        // result.
        static const bool loader = platform::startGLLoader();
        EXPECT_TRUE(loader);
        target.create(width, height);
        input.allocate(width, height);
        input.upload(makeTestPicture(width, height));
    }
    // The body runs before the members are destroyed, so the GL objects go while their context
    // still exists.
    ~Host()
    {
        input.release();
        target.release();
    }

    // A viewport given here can differ from the host's own size, which lets a case ask for large
    // or empty viewports with a small picture. The caller has to call deInitGL before the host
    // goes.
    template <class Effect>
    std::unique_ptr<Effect> instantiate(std::optional<FFGLViewportStruct> viewport = std::nullopt)
    {
        auto effect = std::make_unique<Effect>();
        if (!viewport)
            viewport = FFGLViewportStruct{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        EXPECT_EQ(effect->initGL(&*viewport), FF_SUCCESS);
        return effect;
    }

    // claimedWidth, when given, is the width the host gives for its input
    // (content and allocation alike) in place of the texture's own.
    FFResult frame(ffglqs::Plugin& effect, double hostTime = 1.0, bool withInput = true, uint32_t claimedWidth = 0)
    {
        target.bind();
        glViewport(0, 0, width, height);
        effect.setTime(hostTime);
        const hostkit::ffgl::FFGLTextureStruct hostTexture = input.ffglTexture();
        FFGLTextureStruct texture{hostTexture.Width, hostTexture.Height, hostTexture.HardwareWidth,
                                  hostTexture.HardwareHeight, hostTexture.Handle};
        if (claimedWidth > 0)
            texture.Width = texture.HardwareWidth = claimedWidth;
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct process{withInput ? 1u : 0u, list, target.framebuffer()};
        return effect.processOpenGL(&process);
    }

    hostkit::Image output() const
    {
        return hostkit::readFramebuffer(target.framebuffer(), width, height, hostkit::RowOrder::BottomUp);
    }

    // Declared first, so it is destroyed last, after the texture and framebuffer that live in it.
    hostkit::GLContext context;
    hostkit::Texture input;
    hostkit::HostFramebuffer target;
    int width;
    int height;
};

// [SECTION] Sizes and scale

TEST(Pipeline, FieldTargetsFollowThePluginViewport)
{
    struct Case {
        uint32_t w, h;
        int fieldHeight;
    };
    Host host(64, 36);
    // 480 x 1080 / 1920 is 270 and 480 x 1920 / 1080 rounds to 853. An empty viewport counts as
    // square, and 10000 x 10 would give less than one row, so the minimum of 16 holds. The picture
    // stays 64 x 36 throughout, so the size can come only from the viewport.
    for (const Case& c : {Case{1920, 1080, 270}, Case{1080, 1920, 853}, Case{0, 0, 480}, Case{10000, 10, 16}}) {
        auto effect = host.instantiate<PassThroughProbe>(FFGLViewportStruct{0, 0, c.w, c.h});
        ASSERT_EQ(host.frame(*effect), FF_SUCCESS);
        EXPECT_EQ(effect->fieldWidth, 480);
        EXPECT_EQ(effect->fieldHeight, c.fieldHeight) << c.w << "x" << c.h;
        EXPECT_EQ(static_cast<int>(effect->maskRaw.getHeight()), c.fieldHeight);
        effect->deInitGL();
    }
}

// A field target that a failed creation left missing (the stored size still
// the old one) is made again before any pass draws into it.
TEST(Pipeline, AMissingFieldTargetIsMadeAgain)
{
    Host host(64, 36);
    auto effect = host.instantiate<LumeridgeProbe>();
    ASSERT_EQ(host.frame(*effect, 1.0), FF_SUCCESS);
    for (int i : {0, 1}) {
        effect->maskField[i].release();
        EXPECT_EQ(host.frame(*effect, 1.1 + 0.1 * i), FF_SUCCESS);
        EXPECT_TRUE(effect->maskField[0].isPresent() && effect->maskField[1].isPresent()) << "maskField " << i;
    }
    effect->deInitGL();
}

TEST(Pipeline, RenderScaleFactor)
{
    struct Case {
        float choice;
        int w, h;
        float factor;
    };
    PassThroughProbe effect;  // no GL needed
    // Choices 1 to 3 fix the factor whatever the size, while 0 picks it from the output size: full
    // at 3840 x 2160, 0.75 at 5120 x 2880, 0.5 at 7680 x 4320. The choice is rounded, not cut off:
    // 2.6 acts as 3 and gives 0.5, where cutting off would give 0.75.
    for (const Case& c : {Case{1, 1920, 1080, 1.0f}, Case{2, 1920, 1080, 0.75f}, Case{3, 1920, 1080, 0.5f},
                          Case{0, 1920, 1080, 1.0f}, Case{0, 3840, 2160, 1.0f}, Case{0, 5120, 2880, 0.75f},
                          Case{0, 7680, 4320, 0.5f}, Case{0, 0, 0, 1.0f}, Case{2.6f, 100, 100, 0.5f}}) {
        effect.setParam("Render_Scale", c.choice);
        EXPECT_NEAR(effect.renderScaleFactor(c.w, c.h), c.factor, 1e-6) << c.choice << " " << c.w << "x" << c.h;
    }
}

TEST(Pipeline, ReducedScaleRendersIntoASharedTargetThenUpscales)
{
    struct Case {
        float choice;
        int w, h;
    };
    Host host(1920, 1080);
    auto effect = host.instantiate<PassThroughProbe>();
    // The order matters: full size comes last so that the target from the half-size step, 960
    // wide, is there to be found still acquired.
    for (const Case& c : {Case{2, 1440, 810}, Case{3, 960, 540}, Case{1, 0, 0}}) {
        effect->setParam("Render_Scale", c.choice);
        ASSERT_EQ(host.frame(*effect), FF_SUCCESS);
        if (c.w == 0) {  // full size: direct route; the target stays acquired
            EXPECT_EQ(effect->scaledTarget.entry->width, 960);
            continue;
        }
        EXPECT_EQ(effect->scaledTargetW, c.w);
        EXPECT_EQ(effect->scaledTargetH, c.h);
        ASSERT_TRUE(effect->scaledTarget);
        EXPECT_EQ(effect->scaledTarget.entry->width, c.w);
        EXPECT_EQ(effect->scaledTarget.entry->height, c.h);
    }
    effect->deInitGL();
    EXPECT_FALSE(effect->scaledTarget);
}

TEST(Pipeline, HalfScaleLooksLikeAnUpscaledFullRender)
{
    Host host(320, 180);
    auto effect = host.instantiate<LumeridgeProbe>();
    effect->setParam("Slits", 20.0f);
    // With both frames at host time 2.0 and the speed at 0, the render scale is the only thing
    // that changes between the pictures.
    effect->setParam("Speed", 0.0f);  // the normal clock runs on between the two frames
    effect->setParam("Render_Scale", 1.0f);
    ASSERT_EQ(host.frame(*effect, 2.0), FF_SUCCESS);
    const hostkit::Image full = host.output();
    effect->setParam("Render_Scale", 3.0f);
    ASSERT_EQ(host.frame(*effect, 2.0), FF_SUCCESS);
    const hostkit::Image half = host.output();
    effect->deInitGL();

    // Resampling moves edges by up to a pixel; the picture itself must stay.
    size_t close = 0, total = 0;
    double sum = 0.0;
    bool differs = false;
    for (size_t i = 0; i < full.pixels.size(); ++i) {
        const int d = std::abs(int(full.pixels[i]) - int(half.pixels[i]));
        differs |= d != 0;
        close += d <= 48;
        sum += d;
        ++total;
    }
    // Two identical pictures would pass the limits below without the reduced route having run at
    // all.
    EXPECT_TRUE(differs);
    EXPECT_LT(sum / total, 10.0);
    EXPECT_GT(double(close) / total, 0.9);
}

TEST(Pipeline, LargeOutputTakesTheInertiaLowPassFromItsOwnPass)
{
    struct Case {
        int w, h;
        bool large;
    };
    // The two sizes sit on either side of the limit: 4,000,000 pixels still count as small,
    // 4,002,000 as large. Scale 1 keeps the automatic choice from shrinking the render.
    for (const Case& c : {Case{2000, 2000, false}, Case{2001, 2000, true}}) {
        Host host(c.w, c.h);
        auto effect = host.instantiate<PassThroughProbe>();
        effect->setParam("Render_Scale", 1.0f);
        ASSERT_EQ(host.frame(*effect), FF_SUCCESS);
        EXPECT_EQ(effect->seen.inertiaPre, c.large) << c.w;
        EXPECT_EQ(effect->seen.unit15 != 0, c.large) << c.w;
        effect->deInitGL();
    }
}

// Every build of the main program reads each field on its own unit, also a
// build first drawn in a frame that has no such texture to bind: here the
// reveal's history, when the input is too wide for the stabilised targets.
TEST(Pipeline, EveryMainBuildReadsItsFieldsOnTheirOwnUnits)
{
    Host host(64, 36);
    auto effect = host.instantiate<LumeridgeProbe>();
    effect->setParam("Render_Scale", 1.0f);
    effect->setParam("Motion_Mode", 1.0f);
    effect->setParam("Motion", 1.0f);
    ASSERT_EQ(host.frame(*effect, 1.0), FF_SUCCESS);
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    effect->setParam("Studio_3D", 0.5f);
    ASSERT_EQ(host.frame(*effect, 1.1, true, static_cast<uint32_t>(largest) + 1), FF_SUCCESS);

    struct Field {
        const char* sampler;
        GLint unit;
    };
    int checked = 0;
    for (uint32_t steps = 0; steps < effect->mainVariants.size(); ++steps) {
        const GLuint program = effect->mainVariants[steps].programId();
        if (program == 0)
            continue;
        for (const Field& field : {Field{"revealField", 6}, Field{"motionField", 3}, Field{"physField", 5}}) {
            const GLint location = glGetUniformLocation(program, field.sampler);
            if (location < 0)
                continue;
            GLint unit = -1;
            glGetUniformiv(program, location, &unit);
            EXPECT_EQ(unit, field.unit) << field.sampler << " in build " << steps;
            ++checked;
        }
    }
    EXPECT_GE(checked, 4) << "samplers found in the builds drawn";
    effect->deInitGL();
}

// The main pass draws a block where the inertia displacement is at rest
// with the build without the step, one the reveal at full "Motion" leaves
// still with the input as it is, and one where the studio look reads an
// empty field with the build that takes the zeros without reading them: the
// pixels must be the ones the full build gives. The reference instance marks
// every block as moving, revealed and over the field, so its full build
// draws every block, through the same blocks.
TEST(Pipeline, BlocksDrawnByOtherBuildsGiveThePixelsOfTheFullBuild)
{
    // Both instances see the same clock (each case runs in its own process).
    ASSERT_EQ(setenv("FX_DEMO_CLOCK", "1", 1), 0);
    static constexpr char kEveryBlockMovesFS[] =
        "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n";
    struct Case {
        const char* name;
        float motionMode, motion, inertia, studio;
        // Of the marks: 0 moved by the displacement, 1 not left still by the
        // reveal, 2 the studio look reads a field that is not empty (half
        // where its rim does not reach).
        int channel;
        bool split;  // whether blocks of another build are expected
        uint8_t alpha = 255;  // the subject's
        int width = 640, height = 360;
    };
    // Below full "Motion" the reveal mixes the effect into still pixels too.
    // A translucent subject's wide blur stays close to the rim's level line
    // over whole blocks, where the rim shows.
    for (const Case& c : {Case{"inertia at rest", 0.0f, 1.0f, 1.0f, 0.0f, 0, true},
                          Case{"reveal still", 1.0f, 1.0f, 0.0f, 0.0f, 1, true},
                          Case{"both", 1.0f, 1.0f, 1.0f, 0.0f, 1, true},
                          Case{"reveal below full Motion", 1.0f, 0.98f, 0.0f, 0.0f, 1, false},
                          Case{"studio look over an empty field", 0.0f, 1.0f, 1.0f, 1.0f, 2, true},
                          Case{"studio look without inertia", 0.0f, 1.0f, 0.0f, 0.6f, 2, true},
                          Case{"studio look over a translucent subject", 0.0f, 1.0f, 1.0f, 1.0f, 2, true, 178},
                          // Just inside the rim's reach with its lumps, not
                          // without them.
                          Case{"studio look at the rim's reach", 0.0f, 1.0f, 1.0f, 1.0f, 2, true, 186},
                          // On a tall output the drop shadow reaches past the
                          // wide blur's spread.
                          Case{"studio look on a tall output", 0.0f, 1.0f, 0.0f, 1.0f, 2, true, 255, 320, 800},
                          // A block covers so much of the field that its scans
                          // would outrun what a shader may loop.
                          Case{"small output", 1.0f, 1.0f, 1.0f, 1.0f, 0, false, 255, 96, 54}}) {
        SCOPED_TRACE(c.name);
        const int kWidth = c.width, kHeight = c.height;
        Host host(kWidth, kHeight);
        auto tested = host.instantiate<LumeridgeProbe>();
        auto reference = host.instantiate<LumeridgeProbe>();
        reference->blockMarksProgram.release();
        ASSERT_TRUE(reference->blockMarksProgram.compile(fx::glsl::kQuadVS, kEveryBlockMovesFS));
        for (auto* effect : {tested.get(), reference.get()}) {
            effect->setParam("Motion_Mode", c.motionMode);
            effect->setParam("Motion", c.motion);
            effect->setParam("Inertia", c.inertia);
            effect->setParam("Studio_3D", c.studio);
        }

        int compared = 0, sawOther = 0, sawFull = 0, sawHalf = 0;
        for (int n = 0; n < 40; ++n) {
            // Moves right, then stops: the displacement swings and dies away
            // through its threshold, and the motion history fades.
            host.input.upload(movingSubject(kWidth, kHeight, 12.0f * static_cast<float>(std::min(n, 12)), c.alpha));
            const double time = 1.0 + n / 30.0;
            ASSERT_EQ(host.frame(*tested, time), FF_SUCCESS);
            const hostkit::Image split = host.output();
            ASSERT_EQ(host.frame(*reference, time), FF_SUCCESS);
            const hostkit::Image whole = host.output();
            ++compared;
            size_t differing = 0;
            for (size_t i = 0; i < split.pixels.size(); ++i)
                differing += split.pixels[i] != whole.pixels[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "frame " << n;
            if (!c.split) {
                EXPECT_FALSE(tested->blockMarks.isPresent()) << "frame " << n;
                continue;
            }

            const int blocksX = static_cast<int>(tested->blockMarks.getWidth());
            const int blocksY = static_cast<int>(tested->blockMarks.getHeight());
            ASSERT_EQ(blocksX, (kWidth + 63) / 64);
            ASSERT_EQ(blocksY, (kHeight + 63) / 64);
            std::vector<uint8_t> marks(static_cast<size_t>(blocksX * blocksY) * 4);
            glBindTexture(GL_TEXTURE_2D, tested->blockMarks.textureId());
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, marks.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            int full = 0, half = 0;
            for (size_t i = static_cast<size_t>(c.channel); i < marks.size(); i += 4) {
                full += marks[i] > 191 ? 1 : 0;
                half += marks[i] > 63 && marks[i] <= 191 ? 1 : 0;
            }
            sawFull += full > 0 ? 1 : 0;
            sawOther += full < blocksX * blocksY ? 1 : 0;
            sawHalf += half > 0 ? 1 : 0;
        }
        EXPECT_EQ(compared, 40);
        // Frames with blocks of both kinds, or the comparison shows nothing.
        if (c.split) {
            EXPECT_GE(sawFull, 4);
            EXPECT_GE(sawOther, 4);
        }
        if (c.channel == 2) {
            EXPECT_GE(sawHalf, 4) << "frames with blocks the rim does not reach";
        }
        tested->deInitGL();
        reference->deInitGL();
    }
}

TEST(Pipeline, InstancesOfOneContextShareTheReducedSizeTarget)
{
    Host host(192, 108);
    auto first = host.instantiate<LumeridgeProbe>();
    auto second = host.instantiate<LumeridgeProbe>();
    // Both instances need 96 x 54, half of the host's size, and so ask for the same target.
    for (auto* effect : {first.get(), second.get()}) {
        effect->setParam("Render_Scale", 3.0f);
        ASSERT_EQ(host.frame(*effect), FF_SUCCESS);
    }
    ASSERT_TRUE(first->scaledTarget);
    EXPECT_EQ(first->scaledTarget.entry, second->scaledTarget.entry);
    EXPECT_EQ(first->scaledTarget.entry->refCount, 2);
    EXPECT_EQ(fx::sharedTargetEntries().size(), 1u);

    // The name is noted while the target is alive, so that its survival and later its deletion can
    // be checked on the same object.
    const GLuint framebuffer = second->scaledTarget->framebufferId();
    first->deInitGL();
    EXPECT_EQ(second->scaledTarget.entry->refCount, 1);
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    EXPECT_EQ(host.frame(*second), FF_SUCCESS);
    second->deInitGL();
    // The last user's release empties the list and deletes the framebuffer; the first one only
    // lowered the count.
    EXPECT_TRUE(fx::sharedTargetEntries().empty());
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
}

// [SECTION] Frame behaviour

TEST(Pipeline, BeatClockCountsBarWraps)
{
    struct Case {
        float from, to;
        float added;
    };
    Host host(32, 18);
    // A fall of the bar phase from 0.9 to 0.1 is a new bar. A fall from 0.9 to 0.45 is too small
    // to be one, and a rise is ordinary progress.
    for (const Case& c : {Case{0.9f, 0.1f, 1.0f}, Case{0.9f, 0.45f, 0.0f}, Case{0.2f, 0.6f, 0.0f}}) {
        auto effect = host.instantiate<PassThroughProbe>();
        effect->setBeatInfo(120.0f, c.from);
        host.frame(*effect);
        // Read after the first frame, so that whatever that frame does to the count stays out of
        // the difference.
        const float before = effect->beatCount;
        effect->setBeatInfo(120.0f, c.to);
        host.frame(*effect);
        EXPECT_EQ(effect->beatCount - before, c.added) << c.from << " -> " << c.to;
        effect->deInitGL();
    }
}

TEST(Pipeline, FrameWithoutInputFailsAndLeavesTheHostFramebufferAlone)
{
    Host host(32, 18);
    auto effect = host.instantiate<PassThroughProbe>();
    host.target.bind();
    // Three different channel values make a stray clear or draw show up in the comparison.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const hostkit::Image before = host.output();
    EXPECT_EQ(host.frame(*effect, 1.0, false), FF_FAIL);
    EXPECT_EQ(host.output().pixels, before.pixels);
    effect->deInitGL();
}

struct GLStateSnapshot {
    GLint draw = 0, read = 0, program = 0, activeUnit = 0;
    GLint viewport[4] = {};
    GLint boundTextures[16] = {};

    // Leaves the state as it found it: the active unit is saved before the loop, which changes it,
    // and restored at the end.
    static GLStateSnapshot take()
    {
        GLStateSnapshot s;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read);
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeUnit);
        for (GLuint unit = 0; unit < 16; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.boundTextures[unit]);
        }
        glActiveTexture(static_cast<GLenum>(s.activeUnit));
        return s;
    }
};

TEST(Pipeline, HostStateIsAsBeforeAfterEveryRoute)
{
    Host host(96, 54);
    auto effect = host.instantiate<LumeridgeProbe>();
    effect->setParam("Motion_Mode", 1.0f);  // reveal: history targets too
    effect->setParam("Studio_3D", 1.0f);
    for (float scale : {1.0f, 3.0f}) {
        effect->setParam("Render_Scale", scale);
        // Calls the effect directly because Host::frame would set the full viewport. The odd
        // rectangle 3, 4, 80, 40 shows whether the viewport is really put back and not just set to
        // the output size.
        host.target.bind();
        glViewport(3, 4, 80, 40);
        const GLStateSnapshot before = GLStateSnapshot::take();
        ASSERT_EQ(before.program, 0);
        FFGLTextureStruct texture{96, 54, 96, 54, host.input.name()};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct process{1, list, host.target.framebuffer()};
        ASSERT_EQ(effect->processOpenGL(&process), FF_SUCCESS);
        const GLStateSnapshot after = GLStateSnapshot::take();
        EXPECT_EQ(after.draw, before.draw);
        EXPECT_EQ(after.read, before.read);
        // Program, active unit and textures are held to the GL defaults, not to the earlier
        // snapshot; framebuffers and viewport have to match what the host had set.
        EXPECT_EQ(after.program, 0);
        EXPECT_EQ(after.activeUnit, GL_TEXTURE0);
        EXPECT_TRUE(std::equal(after.viewport, after.viewport + 4, before.viewport));
        for (int unit = 0; unit < 16; ++unit)
            EXPECT_EQ(after.boundTextures[unit], 0) << "unit " << unit << " scale " << scale;
    }
    effect->deInitGL();
}

// [SECTION] Teardown

// Counts the GL names that are live objects among the first few hundred.
struct ObjectCount {
    int textures = 0, framebuffers = 0, programs = 0, buffers = 0, vertexArrays = 0;

    // Each query returns 1 for a live object, so the sums are counts. Names from 400 up are not
    // seen, which is enough as long as the driver hands out small names.
    static ObjectCount take()
    {
        ObjectCount c;
        for (GLuint name = 1; name < 400; ++name) {
            c.textures += glIsTexture(name);
            c.framebuffers += glIsFramebuffer(name);
            c.programs += glIsProgram(name);
            c.buffers += glIsBuffer(name);
            c.vertexArrays += glIsVertexArray(name);
        }
        return c;
    }
    bool operator==(const ObjectCount&) const = default;
};

TEST(Pipeline, CleaningTwiceLeavesNothingBehind)
{
    Host host(96, 54);
    // Taken after the host is built, so its own texture and framebuffer are in both counts.
    const ObjectCount baseline = ObjectCount::take();
    auto effect = host.instantiate<LumeridgeProbe>();
    effect->setParam("Motion_Mode", 1.0f);
    // The reduced scale comes first and its target stays acquired at full scale, so the teardown
    // has the resources of both routes to release.
    for (float scale : {3.0f, 1.0f}) {
        effect->setParam("Render_Scale", scale);
        ASSERT_EQ(host.frame(*effect), FF_SUCCESS);
    }
    // Shows that the count notices the effect's objects; otherwise the equal counts below would
    // prove nothing.
    EXPECT_FALSE(ObjectCount::take() == baseline);
    effect->deInitGL();
    // The second call finds everything released already and must neither fail nor give up a shared
    // target twice.
    effect->deInitGL();
    const ObjectCount after = ObjectCount::take();
    // Compared kind by kind, so that a failure names the sort of object left over.
    EXPECT_EQ(after.textures, baseline.textures);
    EXPECT_EQ(after.framebuffers, baseline.framebuffers);
    EXPECT_EQ(after.programs, baseline.programs);
    EXPECT_EQ(after.buffers, baseline.buffers);
    EXPECT_EQ(after.vertexArrays, baseline.vertexArrays);
    EXPECT_TRUE(fx::sharedTargetEntries().empty());

    // Cleaned, it initialises and renders again from scratch.
    const FFGLViewportStruct viewport{0, 0, 96, 54};
    ASSERT_EQ(effect->initGL(&viewport), FF_SUCCESS);
    EXPECT_EQ(host.frame(*effect), FF_SUCCESS);
    effect->deInitGL();
}

}  // namespace
