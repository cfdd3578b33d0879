// The assembled main shader: it builds in every form the framework makes,
// and the wrapper main applies inertia, the studio look and the motion reveal
// around the effect's own output.

#include "GlslFixture.h"

#include "framework/FXBase.h"
#include "framework/glsl/FxLibraryGlsl.h"

#include <algorithm>
#include <cmath>

namespace glsltest {
namespace {

using MainShader = GlslTest;

// The smallest effect: the input, guarded.
const char* const kPassThroughEffect =
    "\nvoid fxMainTev(){ fragColor = safePM(srcPM(fxUV/maxUV)); }\n";

TEST(FxDecls, DeclaresTheMainOnlyGlobalsOnePerLine)
{
    EXPECT_STREQ(fx::glsl::kFxDeclsGlsl,
                 "\nvec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"
                 "uniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n");
}

TEST_F(MainShader, BuildsWithEverySwitchOnAndOff)
{
    buildEffect(kPassThroughEffect, {true, true, true});
    buildEffect(kPassThroughEffect, {false, false, false});
    buildEffect(kPassThroughEffect, {true, false, true});
}

// An effect that asks for both optional stages, configured by the framework
// itself: its main shader and the FX_PRE and FX_STATE variants.
class VariantEffect : public FXBase {
public:
    explicit VariantEffect(const char* text)
    {
        EnablePre();
        EnableState();
        configure(text, true, 0, 0);
    }
};

TEST_F(MainShader, ConfiguredMainAndVariantsBuild)
{
    // fxPre touches the whole library and fxState every variant-only input,
    // so each variant links the library, not only parses it. The variants do
    // not declare inertiaField or fxInertiaPre and define none of the three
    // switches, so this also shows the library never needs them.
    const char* const effect = R"GLSL(
vec4 fxPre(vec2 p)
{
    vec4 c = srcPM(p) * maskAt(p) + field(p) + motionAt(p) + vec4(bodyVelP(p), inertiaP(p));
    c += vec4(fieldGrad(p, 2), hash22(p)) + vec4(hash32(p), hash11(p.x));
    c += vec4(vnoise(p * 8.0), fbm2(p), fbm3(vec3(p, time)), snoise(vec3(p, 1.0)));
    c += vol3DPM(c, p, 0.5) + make3DPM(c, p, 0.9, 0.6, 0.7) + rimTube3(p, 0.5, vec3(1), vec3(0), vec3(1), 0.5, 0.0, 0.5);
    c.rgb += grad4(p.x, vec3(0), vec3(1), hex(0xFF8000), vec3(0.5)) + outPM(srcRGB(p), 0.5).rgb;
    vec3 col = c.rgb;
    float a = c.a;
    hudOver(col, a, vec4(0.1));
    return safePM(over(vec4(col, a), vec4(toUV(toP(p)) * rot2(PI) * ASPECT() * PX(), TAU, beatClock)));
}
vec4 fxState(vec2 p)
{
    return stateAt(p) + stateCell(p) + preAt(p) + preCell(p) + echoAt(7, p) * echoAge
         + vec4(stateDt, float(stateIter), float(echoCount), 0.0) + vec4(stateTexel, preTexel);
}
void main()
{
    fragColor = fxPre(i_uv / maxUV) + fxState(i_uv / maxUV);
}
)GLSL";
    VariantEffect fx(effect);
    const std::string& vs = fx.getVertexShaderSource();
    const std::pair<const char*, std::string> texts[] = {
        {"main", fx.buildFragmentShaderSource(fx.getFragmentShaderBody())},
        {"pre", fx.buildFragmentShaderSource(fx.getPreShaderSource())},
        {"state", fx.buildFragmentShaderSource(fx.getStateShaderSource())},
    };
    for (const auto& [what, text] : texts) {
        Program p = buildProgram(vs, text);
        EXPECT_TRUE(p.ok()) << what << ": " << p.log;
        deleteProgram(p);
    }
}

TEST_F(MainShader, WithEverythingOffTheEffectOutputPassesUnchanged)
{
    Program p = buildEffect(kPassThroughEffect, {true, true, true});
    ASSERT_TRUE(p.ok());
    useEffect(p, 4, 4);
    setVec2(p.id, "maxUV", 0.5f, 0.75f);
    bindTexture(p.id, "inputTexture", 0, solid({0.8f, 0.2f, 0.1f, 0.5f}));
    const std::vector<float> out = render(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(near4(texelAt(out, 4, x, y), {0.5f, 0.2f, 0.1f, 0.5f}, 1e-6f));
}

// Reveal: (1 - m) * input + m * effect with m = mix(1, smoothstep(0.02, 0.5, r), Motion),
// passed through the output guard: a valid premultiplied colour even where
// the input is not one, or a "Motion" beyond 1 extrapolates.
TEST_F(MainShader, MotionRevealShowsTheInputWhereNothingMoves)
{
    struct Case {
        float motionMode, motion, reveal;
        float effectWeight;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, 0.0f},   // still: plain input
        {1.0f, 1.0f, 0.02f, 0.0f},  // at the lower edge: still plain input
        {1.0f, 1.0f, 1.0f, 1.0f},   // moving: the effect
        {1.0f, 1.0f, 0.26f, 0.5f},  // half way up the ramp
        {1.0f, 0.5f, 0.0f, 0.5f},   // half strength
        {0.0f, 1.0f, 0.0f, 1.0f},   // mode off
        {1.0f, 0.0f, 0.0f, 1.0f},   // strength 0
        {1.0f, 3.0f, 1.0f, 1.0f},   // beyond the range, moving: the effect
        {1.0f, 3.0f, 0.0f, -2.0f},  // beyond the range, still: extrapolated, then guarded
    };
    Program p = buildEffect(kPassThroughEffect, {true, true, true});
    ASSERT_TRUE(p.ok());
    const Vec4 input = {0.8f, 0.2f, 0.1f, 0.5f}; // not a valid premultiplied colour
    const Vec4 effect = {0.5f, 0.2f, 0.1f, 0.5f}; // what safePM makes of it
    for (const Case& c : cases) {
        useEffect(p, 2, 2);
        bindTexture(p.id, "inputTexture", 0, solid(input));
        bindTexture(p.id, "revealField", 6, solid({c.reveal, 0, 0, 1}));
        setFloat(p.id, "Motion_Mode", c.motionMode);
        setFloat(p.id, "Motion", c.motion);
        Vec4 expected;
        for (int i = 0; i < 4; ++i)
            expected[i] = std::clamp(input[i] + (effect[i] - input[i]) * c.effectWeight, 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
            expected[i] = std::min(expected[i], expected[3]);
        EXPECT_TRUE(near4(texelAt(render(2, 2), 2, 1, 1), expected, 1e-5f))
            << "mode " << c.motionMode << " motion " << c.motion << " reveal " << c.reveal;
    }
}

TEST_F(MainShader, InertiaDisplacementIsLimitedAndQuietAtRest)
{
    struct Case {
        const char* what;
        Vec4 phys;         // ba: spring displacement
        float inertia;
        float pre;         // fxInertiaPre
        Vec4 lowPassed;    // inertiaField rg
        float dx, dy;      // expected shift of fxUV in normalised units
    };
    const Case cases[] = {
        {"large displacement is limited to 0.02", {0, 0, 0.5f, 0}, 1.0f, 0.0f, {}, 0.02f, 0.0f},
        {"micro displacement is suppressed", {0, 0, 0.001f, 0}, 1.0f, 0.0f, {}, 0.0f, 0.0f},
        {"regular displacement times Inertia", {0, 0, 0.003f, 0.004f}, 2.0f, 0.0f, {}, 0.006f, 0.008f},
        {"half way up the rest gate", {0, 0, 0.00325f, 0}, 1.0f, 0.0f, {}, 0.001625f, 0.0f},
        {"Inertia 0 leaves fxUV alone", {0, 0, 0.5f, 0}, 0.0f, 0.0f, {}, 0.0f, 0.0f},
        {"pre-filtered field is used when flagged", {0, 0, 0.5f, 0}, 1.0f, 1.0f, {0, -0.01f, 0, 1}, 0.0f, -0.01f},
    };
    // The effect writes how far fxUV was moved from the undisplaced fxUV0.
    Program p = buildEffect(
        "\nvoid fxMainTev(){ fragColor = vec4((fxUV0 - fxUV) / maxUV, 0.0, 1.0); }\n",
        {true, false, false});
    ASSERT_TRUE(p.ok());
    for (const Case& c : cases) {
        useEffect(p, 3, 2);
        setVec2(p.id, "maxUV", 0.5f, 0.75f);
        bindTexture(p.id, "physField", 5, solid(c.phys));
        bindTexture(p.id, "inertiaField", 15, solid(c.lowPassed));
        setFloat(p.id, "Inertia", c.inertia);
        setFloat(p.id, "fxInertiaPre", c.pre);
        EXPECT_TRUE(near4(texelAt(render(3, 2), 3, 1, 1), {c.dx, c.dy, 0, 1}, 2e-6f)) << c.what;
    }
}

struct V3 {
    double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 mix3(V3 a, V3 b, double t) { return a + (b + a * -1.0) * t; }
V3 norm3(V3 a)
{
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}

// On an empty, flat field the studio look is pure lighting of the straight-up
// normal: no relief, no rim tube (the wide blur is far from its level) and no
// drop shadow.
TEST_F(MainShader, StudioLookOnAnEmptyFieldIsTheFlatLighting)
{
    Program p = buildEffect(kPassThroughEffect, {true, true, true});
    ASSERT_TRUE(p.ok());
    useEffect(p, 4, 4);
    const Vec4 input = {0.4f, 0.2f, 0.1f, 0.8f};
    bindTexture(p.id, "inputTexture", 0, solid(input));
    setFloat(p.id, "Studio_3D", 1.0f);
    const Vec4 got = texelAt(render(4, 4), 4, 2, 1);

    const double relief = 0.9;
    const V3 c = {0.5, 0.25, 0.125};
    const V3 hueC = {1.0, 0.5, 0.25};
    const V3 Lk = norm3({-0.45, 0.62, 0.62});
    const V3 Lr = norm3({0.75, 0.25, -0.35});
    const V3 Lf = norm3({0.5, -0.3, 0.8});
    const double dk = Lk.z, df = Lf.z;
    const double wrapR = std::clamp((Lr.z + 0.55) / 1.55, 0.0, 1.0);
    const double nh = norm3(Lk + V3{0, 0, 1}).z;
    const double coat = std::pow(nh, 110.0), broad = std::pow(nh, 14.0);
    const double ao = 0.55; // smoothstep(0.45, 0.92, 0) = 0
    const double fres = 0.0; // (1 - N.z)^2.5 with N straight up
    V3 lit = c * (V3{1, 0.96, 0.9} * dk + V3{0.75, 0.85, 1.0} * (df * 0.28) + V3{0.4, 0.4, 0.4}) * ao
           + V3{1, 0.97, 0.92} * (coat * 0.95 + broad * 0.18)
           + mix3({0.65, 0.8, 1.0}, hueC, 0.65) * (fres * wrapR * 0.9);
    lit = {1 - std::exp(-lit.x * 1.7), 1 - std::exp(-lit.y * 1.7), 1 - std::exp(-lit.z * 1.7)};
    const double grey = lit.x * 0.299 + lit.y * 0.587 + lit.z * 0.114;
    lit = mix3({grey, grey, grey}, lit, 1.18);
    const V3 r = mix3(c, lit, std::min(relief * 1.1, 1.0)) * 0.8;
    EXPECT_TRUE(near4(got, {float(r.x), float(r.y), float(r.z), 0.8f}, 2e-5f));
}

}  // namespace
}  // namespace glsltest
