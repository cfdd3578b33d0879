// Framework configuration without a GL context: shared parameters, display
// names, switches and the assembled shader texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/FXBase.h"

namespace {

using ffglqs::ParamRange;

// An effect whose text, own parameters and configure arguments each case
// chooses.
class ConfigurableEffect : public FXBase {
public:
    // The defaults describe a plain effect, so a case can pass {} or change just the fields it is
    // about.
    struct Setup {
        std::string text = "void main()\n{\n    fragColor = safePM(srcPM(i_uv / maxUV));\n}\n";
        bool make3D = true;
        int material = 0;
        int maskPreset = 0;
        bool ownMotionSens = false;
        bool pre = false;
        bool state = false;
    };

    // The effect's own parameters and the pre and state switches go in before configure, and the
    // cases read parameters and generated texts straight after construction. An own "Motion_Sens"
    // has to exist by then, because its presence decides whether the shared motion parameters are
    // added.
    explicit ConfigurableEffect(const Setup& setup)
    {
        addParam(ParamRange::create("Amount_Of_Things", 0.5f, {0.0f, 1.0f}));
        if (setup.ownMotionSens)
            addParam(ParamRange::create("Motion_Sens", 0.3f, {0.0f, 1.0f}));
        if (setup.pre)
            EnablePre();
        if (setup.state)
            EnableState();
        configure(setup.text.c_str(), setup.make3D, setup.material, setup.maskPreset);
    }

    // Keeps the order of params, so a case can check positions as well as presence.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& p : params)
            result.push_back(p->getName());
        return result;
    }
    const std::string& mainText() const { return fragmentShaderBody; }
    // Gives the default only because no case changes a value after construction. The name must
    // exist: the result of findParam is dereferenced unchecked.
    float defaultOf(const std::string& name) const { return findParam(name)->getValue(); }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Configure, SharedParametersFollowTheEffectsOwn)
{
    ConfigurableEffect effect({});
    const std::vector<std::string> expected = {
        "Amount_Of_Things", "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D", "Debris",
        "Collide", "Ground", "Material", "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key",
        "Render_Scale"};
    // Compares length and order as well as names, so a new shared parameter has to be entered in
    // the list at its exact position.
    EXPECT_EQ(effect.names(), expected);
    EXPECT_TRUE(effect.getOwnsMotionParams());
    EXPECT_NE(effect.mainText().find("#define FX_MOTION_REVEAL 1"), std::string::npos);
}

TEST(Configure, EffectWithItsOwnMotionControlsGetsNoMotionParameters)
{
    ConfigurableEffect::Setup setup;
    // This one parameter is enough to make the effect count as having its own motion controls.
    setup.ownMotionSens = true;
    setup.make3D = false;
    ConfigurableEffect effect(setup);
    const auto names = effect.names();
    // Guards the index below. The effect's own two parameters take places 0 and 1, so place 2 is
    // the first shared one.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[2], "Debris");  // no Studio_3D either
    EXPECT_FALSE(effect.getOwnsMotionParams());
    // "Motion_Sens" is not in this list because the effect brings its own.
    for (const char* absent : {"Motion_Mode", "Motion", "Motion_Decay", "Studio_3D"})
        EXPECT_FALSE(effect.findParam(absent)) << absent;
    EXPECT_NE(effect.mainText().find("#define FX_MOTION_REVEAL 0"), std::string::npos);
    EXPECT_NE(effect.mainText().find("#define FX_MAKE_3D 0"), std::string::npos);
}

TEST(Configure, DisplayNamesShowBlanksWithoutRaisingEvents)
{
    ConfigurableEffect effect({});
    for (const ParamInfo& info : effect.getParamInfos()) {
        std::string shown = info.name;
        for (char& c : shown)
            if (c == '_')
                c = ' ';
        EXPECT_EQ(info.displayName, shown);
        // A host would see a pending event as a change to the parameter, so setting the display
        // name must leave none queued.
        EXPECT_EQ(info.pendingEvents, 0u) << info.name;
    }
    EXPECT_EQ(effect.findParamInfo(0)->displayName, "Amount Of Things");
}

TEST(Configure, MaterialIsClampedAndMaskPresetsPickScopeAndSource)
{
    struct Case {
        int material, preset;
        int expectedMaterial;
        float scope, source;
    };
    // Materials are held to 0..9, so -3 becomes 0 and 42 becomes 9, while 6 passes unchanged.
    // Preset 1 switches the mask source to 1 and preset 2 drops the scope to 0. The unknown preset
    // 7 gives the same pair as preset 0.
    for (const Case& c : {Case{-3, 0, 0, 1.0f, 0.0f}, Case{42, 1, 9, 1.0f, 1.0f}, Case{6, 2, 6, 0.0f, 0.0f},
                          Case{9, 7, 9, 1.0f, 0.0f}}) {
        ConfigurableEffect::Setup setup;
        setup.material = c.material;
        setup.maskPreset = c.preset;
        ConfigurableEffect effect(setup);
        EXPECT_EQ(effect.getDefaultMaterial(), c.expectedMaterial) << c.material;
        EXPECT_EQ(effect.defaultOf("Scope"), c.scope) << "preset " << c.preset;
        EXPECT_EQ(effect.defaultOf("Mask_Source"), c.source) << "preset " << c.preset;
    }
}

TEST(Configure, InertiaIsLeftToEffectsThatMentionIt)
{
    struct Case {
        const char* text;
        bool generic;
    };
    // The test is on the raw text: the word in a comment already counts as a mention, and so does
    // a call of bodyVel. "Inertial" does not, so a longer, capitalised name leaves the generic
    // inertia on.
    for (const Case& c : {Case{"void main() { fragColor = vec4(0.0); }", true},
                          Case{"// no inertia here\nvoid main() { fragColor = vec4(0.0); }", false},
                          Case{"void main() { fragColor = vec4(bodyVel(vec2(0.5)), 0.0, 1.0); }", false},
                          Case{"void main() { float Inertial = 1.0; fragColor = vec4(0.0); }", true}}) {
        ConfigurableEffect::Setup setup;
        setup.text = c.text;
        ConfigurableEffect effect(setup);
        EXPECT_EQ(effect.getGenericInertia(), c.generic) << c.text;
        // The getter and the macro in the shader have to agree, or the host side and the shader
        // would disagree on who applies inertia.
        EXPECT_NE(effect.mainText().find(std::string("#define FX_GENERIC_INERTIA ") + (c.generic ? "1" : "0")),
                  std::string::npos);
    }
}

TEST(Configure, MainShaderTextIsAssembledInOrder)
{
    ConfigurableEffect::Setup setup;
    // The text holds one trap for each rewrite: a longer name that begins with i_uv, a pow call
    // and a second main.
    setup.text = "float i_uvScale;\nvoid main()\n{\n    fragColor = vec4(pow(i_uv.x, 2.0));\n}\n"
                 "void main() {}\n";
    ConfigurableEffect effect(setup);
    const std::string& text = effect.mainText();
    // With start position 0, rfind can match only at the very beginning, so this checks a prefix.
    EXPECT_EQ(text.rfind("#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n"
                         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n",
                         0),
              0u);
    // Only the first main is renamed; i_uv is redirected also inside longer
    // names; the effect's pow call runs as the safe wrapper.
    EXPECT_EQ(count(text, "void fxMainTev()"), 1u);
    EXPECT_NE(text.find("float fxUVScale;"), std::string::npos);
    EXPECT_NE(text.find("fragColor = vec4(fxPow(fxUV.x, 2.0));"), std::string::npos);
    // The safe maths defines the wrappers with the real built-ins.
    EXPECT_NE(text.find("pow(max("), std::string::npos);
    // GLSL needs a function declared before its use. Without the wrapper's definition the first
    // "fxPow" would be the call inside the renamed main, and the order would be reversed.
    EXPECT_LT(text.find("fxPow"), text.find("void fxMainTev()"));
}

TEST(Configure, PreAndStateVariantsOnlyWhenSwitchedOn)
{
    ConfigurableEffect plain({});
    EXPECT_TRUE(plain.getPreShaderSource().empty());
    EXPECT_TRUE(plain.getStateShaderSource().empty());

    ConfigurableEffect::Setup setup;
    setup.pre = true;
    setup.state = true;
    setup.text = "vec4 fxPre(vec2 p) { return vec4(p, 0.0, 1.0); }\n"
                 "vec4 fxState(vec2 p) { return vec4(p, 0.0, 1.0); }\n"
                 "void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n";
    ConfigurableEffect effect(setup);
    const std::string& pre = effect.getPreShaderSource();
    EXPECT_EQ(pre.rfind("#define FX_PRE 1\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n", 0), 0u);
    // The effect's main is renamed out of the way, since the variant appends a main of its own and
    // a shader may have just one.
    EXPECT_NE(pre.find("void fxUnusedMainTev()"), std::string::npos);
    EXPECT_NE(pre.find("\nvoid main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), "
                       "vec4( 65000.0 ) ); }\n"),
              std::string::npos);
    // The renamed main is never called here, so its i_uv can stay as written.
    EXPECT_NE(pre.find("fragColor = vec4(i_uv, 0.0, 1.0);"), std::string::npos);  // not redirected
    EXPECT_EQ(pre.find("inertiaField"), std::string::npos);
    EXPECT_EQ(pre.find("FX_GENERIC_INERTIA 1"), std::string::npos);

    const std::string& state = effect.getStateShaderSource();
    EXPECT_EQ(state.rfind("#define FX_STATE 1\n", 0), 0u);
    // Unlike the pre variant, state is clamped at 0 from below: a component of -2 survives in pre
    // but becomes 0 here.
    EXPECT_NE(state.find("\nvoid main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), "
                         "vec4( 65000.0 ) ); }\n"),
              std::string::npos);
}

}  // namespace
