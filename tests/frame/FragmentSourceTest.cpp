// The generated fragment text: the fixed header of each plug-in kind, then one
// uniform declaration per parameter (or colour group), then the body.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "ffglqs/Plugin.h"

namespace {

using namespace ffglqs;

// Compared character by character, so the white space matters: the text opens with a line break,
// indents with two tabs and ends in a line break and one tab. Whatever comes next starts right
// behind that last tab.
const std::string kPluginHeader =
    "\n"
    "\t\t#version 410 core\n"
    "\t\tout vec4 fragColor;\n"
    "\t\tuniform vec2 resolution;\n"
    "\t\tuniform float time;\n"
    "\t\tuniform float deltaTime;\n"
    "\t\tuniform int frame;\n"
    "\t\tuniform float bpm;\n"
    "\t\tuniform float phase;\n"
    "\t";

// The addition brings its own leading line break and closing tab, so the joined text holds a line
// with a lone tab before "in vec2 i_uv". The first declaration then follows one tab, while later
// ones start at the margin.
const std::string kEffectHeader = kPluginHeader +
                                  "\n"
                                  "\t\tin vec2 i_uv;\n"
                                  "\t\tuniform sampler2D inputTexture;\n"
                                  "\t";

// Used as plain text and not compiled in these tests, which is why the source and mixer cases can
// share it although their headers declare no inputTexture.
const std::string kBody = "void main() { fragColor = texture(inputTexture, i_uv); }\n";

class DeclaringEffect : public Effect {
public:
    // The callback runs in the constructor body, once the Effect base is complete, so it can add
    // parameters through the Plugin reference. It is not stored and need not outlive the call.
    explicit DeclaringEffect(const std::function<void(Plugin&)>& declare) : Effect(false) { declare(*this); }
};

// One row of the table. The name also becomes the test's suffix, so it must be unique in the suite
// and made of characters valid in an identifier. The declarations are the exact text expected
// between header and body, in the order the parameters were added.
struct DeclarationCase {
    const char* name;
    std::function<void(Plugin&)> declare;
    std::string declarations;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeclarationCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const DeclarationCase& value, std::ostream* os)
{
    *os << value.name;
}

class FragmentSourceTest : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(FragmentSourceTest, IsTheHeaderThenTheDeclarationsThenTheBody)
{
    DeclaringEffect effect(GetParam().declare);
    // Equality over the whole string also catches an extra declaration, a changed order or a stray
    // blank line, which a search for single uniforms would miss.
    EXPECT_EQ(effect.buildFragmentShaderSource(kBody), kEffectHeader + GetParam().declarations + kBody);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, FragmentSourceTest,
    ::testing::Values(
        DeclarationCase{"None", [](Plugin&) {}, ""},
        DeclarationCase{"EveryTypeRule",
                        [](Plugin& p) {
                            // Bool, event and trigger parameters become bool uniforms; the other
                            // declared ones in this case become float.
                            p.addParam(ParamBool::create("On", true));
                            p.addParam(ParamEvent::create("Pulse"));
                            p.addParam(ParamTrigger::create("Fire"));
                            // The FFT parameter has no line in the expected text: eleven
                            // parameters are added and ten declared.
                            p.addParam(ParamFFT::create("Spectrum", 8));
                            p.addParam(ParamRange::create("Amp", 0.3f, {0.0f, 2.0f}));
                            p.addParam(ParamOption::create("Motion_Mode", {{"No Motion", 0.0f}, {"Motion", 1.0f}}));
                            // An integer range is still declared as float, so a shader body that
                            // needs an int must convert it.
                            p.addParam(ParamRange::createInteger("Count", 3, {1.0f, 9.0f}));
                            p.addParam(Param::create("Plain", 0.5f));
                            // Text and file parameters get a float uniform as well, although their
                            // value is a string.
                            p.addParam(ParamText::create("Label", "hello"));
                            p.addParam(ParamFile::create("Clip", {"mov"}, ""));
                            // The number stands where other calls pass an FF_TYPE_ constant; the
                            // result is a float, as for a plain parameter.
                            p.addParam(Param::create("Odd", 42u, 0.0f));
                        },
                        "uniform bool On;\n"
                        "uniform bool Pulse;\n"
                        "uniform bool Fire;\n"
                        "uniform float Amp;\n"
                        "uniform float Motion_Mode;\n"
                        "uniform float Count;\n"
                        "uniform float Plain;\n"
                        "uniform float Label;\n"
                        "uniform float Clip;\n"
                        "uniform float Odd;\n"},
        DeclarationCase{"ColourGroupsAmongOthers",
                        [](Plugin& p) {
                            p.addParam(Param::create("Mix", 1.0f));
                            // A complete colour group yields one vector in place of its members:
                            // vec3 here, vec4 for the hue group below. Its line keeps the group's
                            // place among the neighbours, here between Mix and On.
                            p.addRGBColorParam("Col");
                            p.addParam(ParamBool::create("On"));
                            p.addHueColorParam("Tint");
                            p.addParam(Param::create("Glow", 0.2f));
                        },
                        "uniform float Mix;\n"
                        "uniform vec3 Col;\n"
                        "uniform bool On;\n"
                        "uniform vec4 Tint;\n"
                        "uniform float Glow;\n"},
        DeclarationCase{"UnfinishedGroupsAtTheEnd",
                        [](Plugin& p) {
                            // Hue, saturation and brightness are followed by a red instead of an
                            // alpha, so no vec4 is formed and the three stay separate floats.
                            p.addParam(Param::create("Hue", FF_TYPE_HUE, 0.0f));
                            p.addParam(Param::create("Sat", FF_TYPE_SATURATION, 0.0f));
                            p.addParam(Param::create("Bright", FF_TYPE_BRIGHTNESS, 1.0f));
                            // This run is cut short by the end of the list: red and green without
                            // a blue stay floats too.
                            p.addParam(Param::create("Red", FF_TYPE_RED, 0.5f));
                            p.addParam(Param::create("Green", FF_TYPE_GREEN, 0.5f));
                        },
                        "uniform float Hue;\n"
                        "uniform float Sat;\n"
                        "uniform float Bright;\n"
                        "uniform float Red;\n"
                        "uniform float Green;\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FragmentSourceKinds, SourceAndMixerUseTheirOwnAdditions)
{
    Source source(false);
    EXPECT_EQ(source.buildFragmentShaderSource(kBody), kPluginHeader + "\n\t\tin vec2 i_uv;\n\t" + kBody);

    Mixer mixer(false);
    // The mixVal line appears although the test adds no parameter, so a new Mixer already carries
    // it. It comes behind the header's closing tab, like any other declaration.
    EXPECT_EQ(mixer.buildFragmentShaderSource(kBody), kPluginHeader +
                                                          "\n"
                                                          "\t\tuniform sampler2D textureDest;\n"
                                                          "\t\tuniform sampler2D textureSrc;\n"
                                                          "\n"
                                                          "\t\tin vec2 i_uv_dest;\n"
                                                          "\t\tin vec2 i_uv_src;\n"
                                                          "\t"
                                                          "uniform float mixVal;\n" +
                                                          kBody);
}

TEST(FragmentSourceKinds, VertexShadersDeclareTheQuadLayout)
{
    const std::string effectVertex = Effect(false).getVertexShaderSource();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 on a match, npos otherwise.
    EXPECT_EQ(effectVertex.rfind("\n"
                                 "\t\t#version 410 core\n"
                                 "\t\tuniform vec2 maxUV;\n"
                                 "\n"
                                 "\t\tlayout( location = 0 ) in vec4 vPosition;\n"
                                 "\t\tlayout( location = 1 ) in vec2 vUV;\n"
                                 "\n"
                                 "\t\tout vec2 i_uv;\n"
                                 "\n",
                                 0),
              0u)
        << effectVertex;
    EXPECT_NE(effectVertex.find("i_uv = vUV * maxUV;"), std::string::npos);

    const std::string mixerVertex = Mixer(false).getVertexShaderSource();
    // Unlike the effect's text, this one starts directly with the version directive, without a
    // line break before it.
    EXPECT_EQ(mixerVertex.rfind("#version 410 core\n"
                                "\t\tuniform vec2 maxUVDest;\n"
                                "\t\tuniform vec2 maxUVSrc;\n",
                                0),
              0u)
        << mixerVertex;

    for (const std::string& text : {effectVertex, mixerVertex, Source(false).getVertexShaderSource()}) {
        // Stops the test before the subtraction below: with fewer than two characters the unsigned
        // size would wrap and substr would throw.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\n\t");
    }
}

}  // namespace
