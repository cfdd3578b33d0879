// One instance's life through the entry point: instantiation and its failure
// paths, the uniforms a frame sends as the shader sees them, triggers, frames
// without input and the GL state handed back to the host.

#include "frame/ProbeEffect.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/PluginDescriptor.h"
#include "host/PluginEntry.h"

namespace {

using gltest::getInteger;
using gltest::getName;
using namespace frametest;

// The union member is a non-const pointer, hence the cast. Only the address travels, so the
// pointed-to struct must live until the dispatch returns.
FFMixed pointerValue(const void* pointer)
{
    FFMixed value;
    value.PointerValue = const_cast<void*>(pointer);
    return value;
}

// The pointer member is cleared first because it is wider than the 32-bit number on 64-bit builds;
// otherwise the upper bytes would be indeterminate.
FFMixed uintValue(FFUInt32 number)
{
    FFMixed value;
    value.PointerValue = nullptr;
    value.UIntValue = number;
    return value;
}

// Reads the whole word, so an answer can be compared with FF_FAIL before anyone treats it as an
// instance.
uintptr_t raw(FFMixed value)
{
    return reinterpret_cast<uintptr_t>(value.PointerValue);
}

class FrameTest : public ::testing::Test {
protected:
    // Built before SetUp and destroyed after TearDown, so instances are released while the rig's
    // GL objects still exist. Its constructor also resets ProbeEffect::knobs, which gives each
    // test fresh counters.
    FrameRig rig;
    // Instances TearDown still has to release. A test that deinstantiates one itself must take it
    // off this list, or it would be released twice.
    std::vector<void*> live;

    void SetUp() override
    {
        registerPlugin(PluginRegistration{"TPRB", "Probe", "", "", 1, 0}, &createInstance<ProbeEffect>);
        dispatchPlugMain(FF_DEINITIALISE, uintValue(0), nullptr);
    }

    void TearDown() override
    {
        // Instances go before the plug-in is deinitialised, and each release must report success.
        for (void* instance : live)
            EXPECT_EQ(dispatchPlugMain(FF_DEINSTANTIATE_GL, uintValue(0), instance).UIntValue, FF_SUCCESS);
        dispatchPlugMain(FF_DEINITIALISE, uintValue(0), nullptr);
    }

    // Returns the answer unjudged, for tests that expect a failure; instantiate() below turns a
    // failure into a test error.
    FFMixed instantiateRaw(FFUInt32 width, FFUInt32 height)
    {
        const FFGLViewportStruct viewport{0, 0, width, height};
        return dispatchPlugMain(FF_INSTANTIATE_GL, pointerValue(&viewport), nullptr);
    }

    ProbeEffect* instantiate(FFUInt32 width = 320, FFUInt32 height = 180)
    {
        const FFMixed answer = instantiateRaw(width, height);
        // A failure code and an instance pointer share the same word, so both FF_FAIL and null are
        // ruled out before the pointer is used. Callers still have to check for nullptr, since
        // ADD_FAILURE does not end the test.
        if (raw(answer) == FF_FAIL || !answer.PointerValue) {
            ADD_FAILURE() << "instantiation failed";
            return nullptr;
        }
        live.push_back(answer.PointerValue);
        // The void pointer is first read as the CFFGLPlugin base and then cast down, so the
        // compiler can apply any offset between base and derived class.
        return static_cast<ProbeEffect*>(static_cast<CFFGLPlugin*>(answer.PointerValue));
    }

    FFResult process(ProbeEffect* instance, const ProcessOpenGLStruct& frame)
    {
        // Bound anew for each frame, which also makes the output both the draw and the read
        // framebuffer. Tests that need a different read framebuffer must dispatch the frame
        // themselves.
        rig.bindOutput();
        return dispatchPlugMain(FF_PROCESS_OPENGL, pointerValue(&frame), instance).UIntValue;
    }

    FFResult process(ProbeEffect* instance)
    {
        const ProcessOpenGLStruct frame = rig.frameWithInput();
        return process(instance, frame);
    }

    void setParameter(ProbeEffect* instance, FFUInt32 index, float value)
    {
        SetParameterStruct request{};
        request.ParameterNumber = index;
        request.NewParameterValue.PointerValue = nullptr;
        // The float travels as its bit pattern, not as a converted number: 1.0f is sent as
        // 0x3F800000, not as the integer 1.
        std::memcpy(&request.NewParameterValue.UIntValue, &value, sizeof value);
        // A fatal assertion in a helper leaves only the helper; the calling test carries on.
        ASSERT_EQ(dispatchPlugMain(FF_SET_PARAMETER, pointerValue(&request), instance).UIntValue, FF_SUCCESS);
    }

    float getParameter(ProbeEffect* instance, FFUInt32 index)
    {
        const FFUInt32 bits = dispatchPlugMain(FF_GET_PARAMETER, uintValue(index), instance).UIntValue;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

TEST_F(FrameTest, UniformsArriveAsTheShaderSeesThem)
{
    ProbeEffect* probe = instantiate(320, 180);
    ASSERT_NE(probe, nullptr);
    setParameter(probe, kFlag, 0.4f);
    setParameter(probe, kMode, 2.0f);
    // Offsets 0 to 3 reach parameters 3 to 6: hue, saturation and brightness at 1, alpha at 0.5.
    for (const auto& [offset, value] : {std::pair{0u, 1.0f}, {1u, 1.0f}, {2u, 1.0f}, {3u, 0.5f}})
        setParameter(probe, kTint + offset, value);
    for (const auto& [offset, value] : {std::pair{0u, 0.25f}, {1u, 0.5f}, {2u, 0.75f}})
        setParameter(probe, kCol + offset, value);
    // These fractions are exact in binary, so they can be compared for equality after the trip
    // through the float framebuffer.
    setParameter(probe, kRed, 0.125f);
    setParameter(probe, kGreen, 0.375f);
    const SetBeatinfoStruct beat{128.0f, 0.25f};
    dispatchPlugMain(FF_SET_BEATINFO, pointerValue(&beat), probe);

    ASSERT_EQ(process(probe), FF_SUCCESS);
    auto px = rig.pixels();
    // Slits keeps its own units (the default 110 of range 20..600); a bool
    // of 0.4 is true; the option is its index; the first frame is 1.
    EXPECT_EQ(px[0].r, 110.0f);
    EXPECT_EQ(px[0].g, 1.0f);
    EXPECT_EQ(px[0].b, 1.0f);
    EXPECT_EQ(px[0].a, 2.0f);
    // Hue 1.0 counts as hue 0: full red, with the alpha member as alpha.
    EXPECT_NEAR(px[1].r, 1.0f, 1e-6f);
    // The colour is computed from hue, saturation and brightness and so gets a tolerance; alpha is
    // passed through and compared exactly.
    EXPECT_NEAR(px[1].g, 0.0f, 1e-6f);
    EXPECT_NEAR(px[1].b, 0.0f, 1e-6f);
    EXPECT_EQ(px[1].a, 0.5f);
    EXPECT_EQ(px[2].r, 0.25f);
    EXPECT_EQ(px[2].g, 0.5f);
    EXPECT_EQ(px[2].b, 0.75f);
    // The viewport given at instantiation, not the texture or framebuffer.
    EXPECT_EQ(px[3].r, 320.0f);
    EXPECT_EQ(px[3].g, 180.0f);
    // maxUV is the used part of the input texture: 640 / 1024 = 0.625 and 360 / 512 = 0.703125.
    EXPECT_EQ(px[3].b, 0.625f);
    EXPECT_EQ(px[3].a, 0.703125f);
    EXPECT_EQ(px[4].r, probe->getTime());
    EXPECT_EQ(px[4].g, probe->getDeltaTime());
    EXPECT_EQ(px[4].b, 128.0f);
    EXPECT_EQ(px[4].a, 0.25f);
    // A red and a green parameter with no blue after them are plain floats.
    EXPECT_EQ(px[5].g, 0.125f);
    EXPECT_EQ(px[5].b, 0.375f);
    // The input is bound and addressed through maxUV: its picture, not the
    // transparent rest of the texture.
    for (int x : {6, 7}) {
        // The picture's bytes 255, 51, 0, 255 read back as 1.0, 0.2, 0.0 and 1.0, since 51 / 255 =
        // 0.2.
        EXPECT_NEAR(px[x].r, 1.0f, 1e-3f) << x;
        EXPECT_NEAR(px[x].g, 0.2f, 1e-3f) << x;
        EXPECT_NEAR(px[x].a, 1.0f, 1e-3f) << x;
    }

    const FFGLViewportStruct resized{0, 0, 200, 100};
    ASSERT_EQ(dispatchPlugMain(FF_RESIZE, pointerValue(&resized), probe).UIntValue, FF_SUCCESS);
    setParameter(probe, kSlits, 333.0f);
    // Just below the wrap the hue is not folded to 0: 0.999 * 6 = 5.994 lies in the last sector,
    // where red is 1 and blue is 6 - 5.994 = 0.006.
    setParameter(probe, kTint, 0.999f);
    ASSERT_EQ(process(probe), FF_SUCCESS);
    px = rig.pixels();
    EXPECT_EQ(px[0].r, 333.0f);
    EXPECT_EQ(px[0].b, 2.0f);
    EXPECT_NEAR(px[1].r, 1.0f, 1e-6f);
    EXPECT_NEAR(px[1].g, 0.0f, 1e-6f);
    EXPECT_NEAR(px[1].b, 0.006f, 1e-4f);
    EXPECT_EQ(px[3].r, 200.0f);
    EXPECT_EQ(px[3].g, 100.0f);
}

TEST_F(FrameTest, TriggerIsSentForOneFrameWhileAnEventStays)
{
    ProbeEffect* probe = instantiate();
    ASSERT_NE(probe, nullptr);
    setParameter(probe, kFire, 1.0f);
    setParameter(probe, kPulse, 1.0f);

    ASSERT_EQ(process(probe), FF_SUCCESS);
    auto px = rig.pixels();
    EXPECT_EQ(px[2].a, 1.0f);
    EXPECT_EQ(px[5].r, 1.0f);
    // Recorded inside onRender, where the trigger is still 1; the parameter read after the frame
    // is already 0. The reset therefore has to come after rendering, or the shader would miss the
    // trigger.
    EXPECT_EQ(ProbeEffect::knobs.fireInRender, 1.0f);
    EXPECT_EQ(getParameter(probe, kFire), 0.0f);
    EXPECT_EQ(getParameter(probe, kPulse), 1.0f);

    ASSERT_EQ(process(probe), FF_SUCCESS);
    px = rig.pixels();
    EXPECT_EQ(px[2].a, 0.0f);
    EXPECT_EQ(px[5].r, 1.0f);
}

TEST_F(FrameTest, FrameWithoutInputFailsYetAdvancesTheClock)
{
    ProbeEffect* probe = instantiate();
    ASSERT_NE(probe, nullptr);
    setParameter(probe, kFire, 1.0f);
    // The float framebuffer keeps negative values, so -1 marks pixels that no frame has touched.
    rig.clearOutput(-1.0f);

    FFGLTextureStruct* noTexture[1] = {nullptr};
    // Two ways to have no input: a count of 0 without a list, and a count of 1 whose entry is
    // null.
    const ProcessOpenGLStruct withoutInputs[] = {{0, nullptr, rig.output.framebufferId()},
                                                 {1, noTexture, rig.output.framebufferId()}};
    for (const ProcessOpenGLStruct& frame : withoutInputs)
        EXPECT_EQ(process(probe, frame), FF_FAIL);
    EXPECT_EQ(probe->getFrame(), 2);
    EXPECT_EQ(getParameter(probe, kFire), 0.0f);  // reset whatever the answer
    for (const gltest::Rgba& p : rig.pixels())
        EXPECT_EQ(p.r, -1.0f);  // nothing drawn

    ASSERT_EQ(process(probe), FF_SUCCESS);
    // The two failed frames counted as 1 and 2, so the first one drawn is number 3.
    EXPECT_EQ(rig.pixels()[0].b, 3.0f);
}

TEST_F(FrameTest, HostKeepsItsFramebuffersAndGetsDefaultsForTheRest)
{
    ProbeEffect* probe = instantiate();
    ASSERT_NE(probe, nullptr);
    GLuint hostRead = 0, hostTexture = 0;
    glGenFramebuffers(1, &hostRead);
    glGenTextures(1, &hostTexture);

    // With and without an input: the frame answer does not matter here.
    FFGLTextureStruct* noTexture[1] = {nullptr};
    const ProcessOpenGLStruct frames[] = {rig.frameWithInput(), {1, noTexture, rig.output.framebufferId()}};
    for (const ProcessOpenGLStruct& frame : frames) {
        SCOPED_TRACE(frame.inputTextures[0] ? "with input" : "without input");
        rig.bindOutput();
        // Must follow bindOutput, which sets the read binding too.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, hostTexture);
        // Unit 2 active and a texture bound on unit 0 differ from the expected end state, so a
        // frame that left them alone would fail the checks.
        glActiveTexture(GL_TEXTURE2);
        // Dispatched directly because process() would rebind the output and lose hostRead.
        dispatchPlugMain(FF_PROCESS_OPENGL, pointerValue(&frame), probe);

        EXPECT_EQ(getName(GL_DRAW_FRAMEBUFFER_BINDING), rig.output.framebufferId());
        EXPECT_EQ(getName(GL_READ_FRAMEBUFFER_BINDING), hostRead);
        EXPECT_EQ(getName(GL_CURRENT_PROGRAM), 0u);
        if (frame.inputTextures[0]) {
            EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
            // This query answers for the active unit, so it speaks of unit 0 only because the line
            // before has established that.
            EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), 0u);
        }
    }

    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &hostRead);
    glDeleteTextures(1, &hostTexture);
}

struct InitFailure {
    const char* name;
    const char* body;
    FFResult initAnswer;
    const char* logged;  // the start of the standard output, or "" for none
};

void PrintTo(const InitFailure& value, std::ostream* os)
{
    *os << value.name;
}

// FrameTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class FrameInitFailureTest : public FrameTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(FrameInitFailureTest, FailsTheInstantiationAndCleansUpTwice)
{
    // Set before instantiation, because the probe copies the body in its constructor.
    ProbeEffect::knobs.body = GetParam().body;
    ProbeEffect::knobs.initAnswer = GetParam().initAnswer;
    const size_t programsBefore = ffglex::programCacheSize();

    ::testing::internal::CaptureStdout();
    const FFMixed answer = instantiateRaw(320, 180);
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(raw(answer), uintptr_t{FF_FAIL});
    EXPECT_EQ(ProbeEffect::knobs.cleans, 2);     // from initGL and from the entry point
    EXPECT_EQ(ProbeEffect::knobs.destroyed, 1);  // the new instance; the prototype lives on
    // The failed instance leaves no program behind in the cache, even in the case where the shader
    // compiled and onInit then refused.
    EXPECT_EQ(ffglex::programCacheSize(), programsBefore);
    if (*GetParam().logged)
        EXPECT_EQ(output.rfind(GetParam().logged, 0), 0u) << output;
    else
        EXPECT_EQ(output, "");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FrameInitFailureTest,
    ::testing::Values(
        InitFailure{"FragmentDoesNotCompile", "void main() { fragColor = undeclared; }\n", FF_SUCCESS,
                    "Fragment Shader error: "},
        InitFailure{"OnInitFails", kProbeBody, FF_FAIL, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, AnyOnInitAnswerButFailureLetsInitSucceed)
{
    for (const FFResult answer : {FF_SUCCESS, FFResult{1}}) {
        SCOPED_TRACE(answer);
        // Resets the counters for each pass and with them initAnswer, which is why the answer is
        // set afterwards.
        ProbeEffect::knobs = frametest::ProbeKnobs{};
        ProbeEffect::knobs.initAnswer = answer;
        ProbeEffect* probe = instantiate();
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(ProbeEffect::knobs.inits, 1);
        EXPECT_EQ(ProbeEffect::knobs.cleans, 0);
        EXPECT_EQ(process(probe), FF_SUCCESS);

        EXPECT_EQ(dispatchPlugMain(FF_DEINSTANTIATE_GL, uintValue(0), probe).UIntValue, FF_SUCCESS);
        // The instance was the last one added, so this removes it and TearDown does not release it
        // again.
        live.pop_back();
        EXPECT_EQ(ProbeEffect::knobs.cleans, 1);
        EXPECT_EQ(ProbeEffect::knobs.destroyed, 1);
    }
}

}  // namespace
