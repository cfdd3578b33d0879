// The parameter classes: how each stores a value, option selection, text
// parameters, triggers after a frame, spectrum set-up and the colour
// conversion used for hue groups.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ffglqs/ColorConversion.h"
#include "ffglqs/Plugin.h"
#include "host/PluginEntry.h"
#include "platform/Platform.h"

#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Texture.h"

namespace {

using namespace ffglqs;

// Exercises parameter objects in three stages: on their own, inside a Plugin or Effect that
// addresses them by index, and through dispatchPlugMain as a host would call. A value set on a
// parameter is read back to show what was stored, including inputs outside the expected range. The
// small plug-in structs add their parameters in a fixed order, and the tests refer to them by that
// order. Most cases need no graphics, but the final test needs a current GL context before its
// effect is initialised and must release its GL objects while that context exists.
ParamOption::Options threeOptions()
{
    return {{"low", 10.0f}, {"mid", 20.0f}, {"high", 30.0f}};
}

TEST(ParamOption, SelectionByTruncatedIndex)
{
    // The expected result for this input is 0, so the comparisons work; a stored NaN would compare
    // unequal even to itself.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Truncation goes towards zero, so -0.99 becomes index 0 and is accepted with its fraction
    // intact, while -1.0 becomes -1 and is replaced by 0. At the other end 2.7 selects index 2 and
    // stays 2.7, but 3.0 is one past the last option and becomes 0.
    const struct {
        float sent;
        float stored;
        const char* option;
        float optionValue;
    } cases[] = {
        {0.0f, 0.0f, "low", 10.0f},
        {1.0f, 1.0f, "mid", 20.0f},
        {1.9f, 1.9f, "mid", 20.0f},
        {2.7f, 2.7f, "high", 30.0f},
        {-0.5f, -0.5f, "low", 10.0f},
        {-0.99f, -0.99f, "low", 10.0f},
        {3.0f, 0.0f, "low", 10.0f},
        {5.0f, 0.0f, "low", 10.0f},
        {-1.0f, 0.0f, "low", 10.0f},
        {-2.5f, 0.0f, "low", 10.0f},
        {1e30f, 0.0f, "low", 10.0f},
        {-1e30f, 0.0f, "low", 10.0f},
        {nan, 0.0f, "low", 10.0f},
    };
    for (const auto& c : cases) {
        // With index 2 as the start, a rejected 5.0 has to move the selection to "low". Had the
        // call merely been ignored, the option would still read "high" and the row would fail.
        auto option = ParamOption::create("choice", threeOptions(), 2);  // starts away from option 0
        option->setValue(c.sent);
        EXPECT_EQ(option->getValue(), c.stored) << "sent " << c.sent;
        EXPECT_EQ(option->getCurrentOptionName(), c.option) << "sent " << c.sent;
        EXPECT_EQ(option->getCurrentOptionValue(), c.optionValue) << "sent " << c.sent;
    }
}

TEST(ParamOption, ConstructionSelectsTheDefaultIndex)
{
    // Index 3 is the first one past the three options and -1 the first below them; both must
    // select option 0 at construction, just as out-of-range values do in setValue.
    const struct {
        int32_t defaultIndex;
        float value;
        const char* option;
    } cases[] = {{1, 1.0f, "mid"}, {2, 2.0f, "high"}, {3, 0.0f, "low"}, {-1, 0.0f, "low"}};
    for (const auto& c : cases) {
        auto option = ParamOption::create("choice", threeOptions(), c.defaultIndex);
        EXPECT_EQ(option->getType(), FFUInt32{FF_TYPE_OPTION});
        EXPECT_EQ(option->getValue(), c.value) << "default index " << c.defaultIndex;
        EXPECT_EQ(option->getCurrentOptionName(), c.option) << "default index " << c.defaultIndex;
    }
    auto first = ParamOption::create("choice", threeOptions());
    EXPECT_EQ(first->getValue(), 0.0f);
    EXPECT_EQ(first->getCurrentOptionName(), "low");
}

TEST(Param, FactoriesAndStoredValues)
{
    const auto range = ParamRange::create("Slits", 110.0f, {20.0f, 600.0f});
    EXPECT_EQ(range->getValue(), 110.0f);
    EXPECT_EQ(range->getRange().min, 20.0f);
    EXPECT_EQ(range->getRange().max, 600.0f);
    range->setValue(700.0f);  // nothing clamps
    EXPECT_EQ(range->getValue(), 700.0f);
    // The default is not clamped either: -9 survives although the range is 0 to 1.
    EXPECT_EQ(ParamRange::create("Far", -9.0f, {0.0f, 1.0f})->getValue(), -9.0f);

    const auto integer = ParamRange::createInteger("Count", 7, {0.0f, 10.0f});
    EXPECT_EQ(integer->getType(), FFUInt32{FF_TYPE_INTEGER});
    // An integer parameter still holds its value as a float; only the reported type differs.
    EXPECT_EQ(integer->getValue(), 7.0f);

    EXPECT_EQ(ParamBool::create("On", true)->getValue(), 1.0f);
    EXPECT_EQ(ParamBool::create("Off", false)->getValue(), 0.0f);
    EXPECT_EQ(ParamBool::create("Default")->getValue(), 0.0f);
    EXPECT_EQ(Param::create("typed", FF_TYPE_HUE, 0.25f)->getType(), FFUInt32{FF_TYPE_HUE});
    EXPECT_EQ(Param::create()->getType(), FFUInt32{FF_TYPE_STANDARD});
    EXPECT_EQ(ParamTrigger::create("Pulse")->getType(), FFUInt32{FF_TYPE_EVENT});

    const auto fft = ParamFFT::create("spectrum");
    EXPECT_EQ(fft->getType(), FFUInt32{FF_TYPE_BUFFER});
    // The size is asserted before the loop, because an empty list of bins would otherwise pass the
    // zero check without testing anything.
    ASSERT_EQ(fft->getBins().size(), 2048u);
    for (float bin : fft->getBins())
        ASSERT_EQ(bin, 0.0f);
    EXPECT_EQ(ParamFFT::create("small", 16)->getBins().size(), 16u);

    const auto file = ParamFile::create("Image", {".png"}, "a.png");
    EXPECT_EQ(file->getType(), FFUInt32{FF_TYPE_FILE});
    EXPECT_EQ(file->getText(), "a.png");
    // The file name lives apart from the float value, which stays 0.
    EXPECT_EQ(file->getValue(), 0.0f);
}

// A plug-in with one parameter of each kind the text operations care about.
struct TextPlugin : Plugin {
    // The order of these calls sets the indices used by the test, and index 3 is the first one
    // without a parameter. Adding another parameter here means changing the failure cases as well.
    TextPlugin() : Plugin(false)
    {
        addParam(ParamText::create("Label", "hello"));                 // 0
        addParam(ParamFile::create("Image", {".png"}, "a.png"));       // 1
        addParam(ParamRange::create("Level", 2.0f, {0.0f, 4.0f}));     // 2
    }
};

TEST(TextParameters, SetGetAndDisplay)
{
    TextPlugin plugin;
    const struct {
        FFUInt32 index;
        const char* text;
        FFResult result;
        std::string stored;
    } cases[] = {
        {0, "world", FF_SUCCESS, "world"},
        {0, nullptr, FF_SUCCESS, ""},
        {1, "b.png", FF_SUCCESS, "b.png"},
        {1, nullptr, FF_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        // Storing a different text first makes each row prove a change: with nullptr, "something
        // else" has to become an empty string.
        plugin.setTextParameter(c.index, "something else");
        EXPECT_EQ(plugin.setTextParameter(c.index, c.text), c.result);
        const char* text = plugin.getTextParameter(c.index);
        // failTextPointer() is a failure marker and not a text, so the test stops here before
        // std::string could read through it.
        ASSERT_NE(text, failTextPointer());
        EXPECT_EQ(std::string(text), c.stored);
        // Text parameters have no display text.
        EXPECT_EQ(plugin.getParameterDisplay(c.index), failTextPointer());
    }

    // Not a text parameter, or no parameter at all.
    EXPECT_EQ(plugin.setTextParameter(2, "x"), FF_FAIL);
    EXPECT_EQ(plugin.setTextParameter(3, "x"), FF_FAIL);
    EXPECT_EQ(plugin.getTextParameter(2), failTextPointer());
    EXPECT_EQ(plugin.getTextParameter(3), failTextPointer());
    // The refused text call must leave the range parameter at its default of 2.
    EXPECT_EQ(plugin.getFloatParameter(2), 2.0f);

    // A float sent to a text parameter lands in its unused float value.
    EXPECT_EQ(plugin.setFloatParameter(0, 0.5f), FF_SUCCESS);
    EXPECT_EQ(plugin.getFloatParameter(0), 0.5f);
    EXPECT_EQ(plugin.setFloatParameter(3, 0.5f), FF_FAIL);
    // A missing parameter reads as 0, the same as a stored zero, so only the result of the set
    // call tells the two apart.
    EXPECT_EQ(plugin.getFloatParameter(3), 0.0f);
    EXPECT_EQ(plugin.getParameterDisplay(3), failTextPointer());
}

TEST(Spectrum, SampleRateSetsNyquistAndBinWidth)
{
    Plugin plugin(false);
    auto fft = ParamFFT::create("spectrum");
    plugin.addParam(fft);
    // The pointer is fetched once and read again after the dispatch, so the record has to be
    // updated in place, not replaced.
    const SpectrumRecord* record = plugin.spectrumOf(fft);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sampleRate, 0);
    EXPECT_EQ(record->nyquist, 0.0f);
    EXPECT_EQ(record->gain, 0.0f);
    EXPECT_EQ(record->volume.smoothing, 0.8f);

    // Through the host code, with the plug-in's address as the handle.
    FFMixed rate;
    // FFMixed is a union whose pointer member is wider than its integer on 64-bit builds. Clearing
    // the pointer first keeps the upper bytes from being left uninitialised when the integer is
    // written.
    rate.PointerValue = nullptr;
    rate.UIntValue = 48000;
    // The cast picks the address of the CFFGLPlugin base, which may differ from the address of the
    // whole object once the type is lost in the handle.
    const FFMixed result = dispatchPlugMain(FF_SET_SAMPLERATE, rate, static_cast<CFFGLPlugin*>(&plugin));
    EXPECT_EQ(result.UIntValue, FF_SUCCESS);
    EXPECT_EQ(plugin.getSampleRate(), 48000u);
    EXPECT_EQ(record->sampleRate, 48000);
    // Nyquist is half the sample rate, 48000 / 2 = 24000, and the 2048 bins share it: 24000 / 2048
    // = 11.71875. Both are exact in a float, so no tolerance is needed.
    EXPECT_EQ(record->nyquist, 24000.0f);
    EXPECT_EQ(record->binWidth, 11.71875f);
}

TEST(ColourConversion, HsvToRgb)
{
    // Hue runs from 0 to 1 over six sectors. For 0.75 with s 0.5 and v 0.8, 0.75 * 6 = 4.5 gives
    // sector 4 and fraction 0.5; the lowest channel is 0.8 * (1 - 0.5) = 0.4, and the rising red
    // is 0.8 * (1 - 0.5 * 0.5) = 0.6.
    const struct {
        float h, s, v;
        float r, g, b;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {1.0f / 3.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        {2.0f / 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {0.25f, 1.0f, 1.0f, 0.5f, 1.0f, 0.0f},       // sector 1
        {0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f},        // sector 3
        {0.75f, 0.5f, 0.8f, 0.6f, 0.4f, 0.8f},       // sector 4
        {0.9f, 1.0f, 1.0f, 1.0f, 0.0f, 0.6f},        // sector 5
        {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},        // sector 6 takes the last branch
        {-0.1f, 1.0f, 1.0f, 1.0f, 0.0f, 0.6f},       // sector -1 as well
        {0.0f, 0.0f, 0.4f, 0.4f, 0.4f, 0.4f},
        {0.5f, 0.0f, 0.4f, 0.4f, 0.4f, 0.4f},
        {0.9f, 0.0f, 0.4f, 0.4f, 0.4f, 0.4f},
    };
    for (const auto& c : cases) {
        const auto rgb = hsvToRgb(c.h, c.s, c.v);
        // Hues such as 1/3 have no exact float form, so the channels are compared with a
        // tolerance.
        EXPECT_NEAR(rgb[0], c.r, 1e-5f) << "h " << c.h << " s " << c.s << " v " << c.v;
        EXPECT_NEAR(rgb[1], c.g, 1e-5f) << "h " << c.h << " s " << c.s << " v " << c.v;
        EXPECT_NEAR(rgb[2], c.b, 1e-5f) << "h " << c.h << " s " << c.s << " v " << c.v;
    }
}

// An effect that passes its input through, with one trigger and one event.
struct PulseEffect : Effect {
    PulseEffect() : Effect(false)
    {
        addParam(ParamTrigger::create("pulse"));
        addParam(ParamEvent::create("hold"));
        addParam(ParamRange::create("level", 3.0f, {0.0f, 4.0f}));
        // The string does not declare fragColor, inputTexture or i_uv, so the shader it becomes
        // part of has to supply them under these names.
        fragmentShaderBody = "void main() { fragColor = texture( inputTexture, i_uv ); }\n";
    }
};

TEST(Triggers, ResetTriggersClearsTriggersOnly)
{
    PulseEffect effect;
    // Index 2 is set as well, moving it from its default of 3 to 1, so a reset that restored
    // defaults would show up.
    for (FFUInt32 i = 0; i < 3; ++i)
        effect.setFloatParameter(i, 1.0f);
    effect.resetTriggers();
    EXPECT_EQ(effect.getFloatParameter(0), 0.0f);
    EXPECT_EQ(effect.getFloatParameter(1), 1.0f);
    EXPECT_EQ(effect.getFloatParameter(2), 1.0f);
}

// A real frame through the host code: the trigger falls back to 0 after it,
// the event keeps its value, and the instance counts as connected.
TEST(Triggers, ProcessedFrameResetsTriggersAndConnects)
{
    // The context is declared first so that it is destroyed last, after the effect, texture and
    // framebuffer that depend on it.
    hostkit::GLContext context;
    context.makeCurrent();
    ASSERT_TRUE(platform::startGLLoader());
    hostkit::Texture input;
    input.allocate(8, 8);
    hostkit::HostFramebuffer target;
    target.create(8, 8);

    PulseEffect effect;
    const FFGLViewportStruct viewport{0, 0, 8, 8};
    ASSERT_EQ(effect.initGL(&viewport), FF_SUCCESS);
    effect.setFloatParameter(0, 1.0f);
    effect.setFloatParameter(1, 1.0f);
    // Checked after initGL, so that the later true can only come from processing the frame.
    ASSERT_FALSE(effect.connected);

    const hostkit::ffgl::FFGLTextureStruct hostTexture = input.ffglTexture();
    FFGLTextureStruct texture;
    // The host kit and the plug-in each declare their own texture struct, so the bytes are copied
    // across. This check covers only the size; the fields must also keep the same order and types
    // in both.
    static_assert(sizeof texture == sizeof hostTexture);
    std::memcpy(&texture, &hostTexture, sizeof texture);
    // The frame holds only pointers to this array and to the texture, so both must live until the
    // dispatch returns.
    FFGLTextureStruct* textures[1] = {&texture};
    ProcessOpenGLStruct frame{};
    frame.numInputTextures = 1;
    frame.inputTextures = textures;
    frame.HostFBO = target.framebuffer();
    target.bind();

    FFMixed input64;
    input64.PointerValue = &frame;
    EXPECT_EQ(dispatchPlugMain(FF_PROCESS_OPENGL, input64, static_cast<CFFGLPlugin*>(&effect)).UIntValue, FF_SUCCESS);
    EXPECT_EQ(effect.getFloatParameter(0), 0.0f);
    EXPECT_EQ(effect.getFloatParameter(1), 1.0f);
    EXPECT_TRUE(effect.connected);

    // GL resources are given up by hand while the context is still current.
    effect.deInitGL();
    target.release();
    input.release();
}

}  // namespace
