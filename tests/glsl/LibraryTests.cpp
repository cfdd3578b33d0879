// The shared shader library, run on the GPU and compared with the formulas
// it implements. Effect texts here use the plain built-in names (pow,
// smoothstep, ...) on purpose: they reach the library's safe wrappers only
// through the call rewriting, as every effect's do.

#include "GlslFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace glsltest {
namespace {

using Library = GlslTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265358979f;

// Reference for smoothstep that also covers falling and equal edges. With a = 0.95, b = 0.65 and x
// = 0.7 both x - a and d are negative, so t = 0.25 / 0.3 = 0.833 and the result is 0.926. Equal
// edges would divide by zero, so they become a step that is already 1 at x = a.
double smoothRef(double a, double b, double x)
{
    const double d = b - a;
    const double t = std::fabs(d) < 1e-20 ? (x >= a ? 1.0 : 0.0) : std::clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The weights add up to 1, so a grey (v, v, v) has luma v; the mask cases rely on that.
float lumaRef(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// One expression of the library per row, evaluated with the uniforms a and b.
struct ExprCase {
    const char* what;
    // Pasted between the parentheses of vec4(...): a list of parts adding up to four components
    // works, and a single scalar fills all four.
    const char* expr; // a vec4 expression of the vec4 values a and b
    Vec4 a;
    Vec4 b;
    Vec4 expected;
    float tol;
};

// Runs a table of expressions through a single compiled program: the row is chosen by an int
// uniform at draw time, so adding rows costs no further builds.
class ExpressionTable : public Library {
protected:
    // Builds one probe effect holding every row's expression behind a switch,
    // then runs every row; setup() binds what the expressions read.
    template <typename Setup>
    void run(const std::vector<ExprCase>& cases, const char* prelude, Setup setup)
    {
        // Row i becomes a switch case i that returns its expression, with the operands arriving as
        // the parameters a and b. prelude goes ahead of that function, so expressions can call
        // helpers it defines.
        std::ostringstream fx;
        fx << "\nuniform vec4 probeA;\nuniform vec4 probeB;\nuniform int probeCase;\n" << prelude
           << "\nvec4 probeValue(vec4 a, vec4 b)\n{\n    switch (probeCase) {\n";
        for (size_t i = 0; i < cases.size(); ++i)
            fx << "    case " << i << ": return vec4(" << cases[i].expr << ");\n";
        // The value after the switch is reached only if probeCase matches no row; no table expects
        // it, so a wrong index shows up as a failure.
        fx << "    }\n    return vec4(-12345.0);\n}\n"
           << "void fxMainTev() { fragColor = probeValue(probeA, probeB); }\n";
        Program p = buildEffect(fx.str());
        ASSERT_TRUE(p.ok());
        for (size_t i = 0; i < cases.size(); ++i) {
            const ExprCase& c = cases[i];
            // Order matters: useEffect makes the program current and resets its inputs, then setup
            // replaces some of them, and the row's own values follow.
            useEffect(p, 1, 1);
            setup(p.id);
            setInt(p.id, "probeCase", static_cast<int>(i));
            setVec4(p.id, "probeA", c.a);
            setVec4(p.id, "probeB", c.b);
            EXPECT_TRUE(near4(texelAt(render(1, 1), 1, 0, 0), c.expected, c.tol))
                << c.what << ": " << c.expr;
        }
    }
    void run(const std::vector<ExprCase>& cases)
    {
        run(cases, "", [](GLuint) {});
    }
};

// GLSL leaves results undefined for a negative base in pow, negative arguments to sqrt and log,
// atan(0, 0) and smoothstep with edge0 >= edge1. The rows pin down the defined values that the
// wrappers give instead, for scalar and vector overloads.
TEST_F(ExpressionTable, SafeMathIsDefinedWhereTheBuiltInsAreNot)
{
    const float s07 = float(smoothRef(0.95, 0.65, 0.7));
    const float s09 = float(smoothRef(0.95, 0.65, 0.9));
    const float f = std::numeric_limits<float>::epsilon();
    // Several expected values follow from the 1e-30 floor: a base of -2 to the power 0.5 is
    // sqrt(1e-30) = 1e-15, log gives 30 * -2.302585 = -69.0776, and log2 gives -99.6578. For the
    // rising edges, t = (0.3 - 0.2) / 0.4 = 0.25 and 0.0625 * (3 - 0.5) = 0.15625.
    run({
        // pow: the base is floored at 1e-30, so 0^4 is tiny, positive and never NaN
        {"pow(0, 4)", "float(pow(a.x, b.x) > 0.0), float(pow(a.x, b.x) <= 1e-30), float(isnan(pow(a.x, b.x))), 0.0",
         {0}, {4}, {1, 1, 0, 0}, 0},
        {"pow of a negative base", "pow(a.x, b.x)", {-2}, {0.5f}, {1e-15f, 1e-15f, 1e-15f, 1e-15f}, 1e-20f},
        {"pow vec3", "pow(a.xyz, b.xyz), 1.0", {4, 0, 9}, {0.5f, 2, 0.5f}, {2, 0, 3, 1}, 1e-5f},
        {"pow vec2", "pow(a.xy, b.xy), 0.0, 0.0", {4, -1}, {0.5f, 3}, {2, 0, 0, 0}, 1e-5f},
        {"pow vec4", "pow(a, b)", {4, -1, 1, 8}, {0.5f, 3, 7, 1.0f / 3}, {2, 0, 1, 2}, 1e-5f},
        // sqrt: negative arguments give 0
        {"sqrt vec4", "sqrt(a)", {-1, 4, 0, 2.25f}, {}, {0, 2, 0, 1.5f}, 1e-6f},
        {"sqrt float, vec2, vec3", "sqrt(a.x), sqrt(a.yz).y, sqrt(a.yzw).xz",
         {-4, 9, -0.1f, 16}, {}, {0, 0, 3, 4}, 1e-6f},
        // log, log2: arguments floored at 1e-30
        {"log float and vec3", "log(a.x), log(a.yzw)", {0, 2.718281828f, -1, 1}, {},
         {-69.0775528f, 1, -69.0775528f, 0}, 1e-4f},
        {"log2 float and vec3", "log2(a.x), log2(a.yzw)", {0, 8, 0.5f, -3}, {},
         {-99.6578428f, 3, -1, -99.6578428f}, 1e-4f},
        // atan: 0 at the origin
        {"atan", "atan(a.x, a.y), atan(a.z, a.w), atan(b.x), 0.0", {0, 0, 1, -1}, {1},
         {0, 3 * kPi / 4, kPi / 4, 0}, 1e-5f},
        {"atan of tiny values", "atan(a.x, a.y), atan(a.z, a.w), 0.0, 0.0", {1e-21f, -1e-21f, 0, -1}, {},
         {0, kPi, 0, 0}, 1e-5f},
        // normalize: zero stays zero, a zero vec3 points straight up
        {"normalize zero vec3", "normalize(a.xyz), 0.0", {0, 0, 0}, {}, {0, 0, 1, 0}, 0},
        {"normalize vec3", "normalize(a.xyz), 0.0", {3, 0, 4}, {}, {0.6f, 0, 0.8f, 0}, 1e-6f},
        {"normalize vec2", "normalize(a.xy), normalize(b.xy)", {0, 0}, {0, -2}, {0, 0, 0, -1}, 1e-6f},
        {"normalize vec4", "normalize(a) + normalize(b)", {0, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 0, 1}, 1e-6f},
        // smoothstep: falling edges ramp down, equal edges are a hard step
        {"falling edges", "smoothstep(0.95, 0.65, a)", {0.5f, 0.65f, 0.8f, 0.95f}, {},
         {1, 1, 0.5f, 0}, 4 * f},
        {"falling edges inside", "smoothstep(0.95, 0.65, a)", {1.0f, 0.7f, 0.9f, 0.6f}, {},
         {0, s07, s09, 1}, 1e-6f},
        {"equal edges", "smoothstep(0.5, 0.5, a)", {0.49f, 0.5f, 0.51f, -3}, {}, {0, 1, 1, 0}, 0},
        {"float and vec2 x, runtime edges",
         "smoothstep(b.x, b.y, a.x), smoothstep(b.z, b.z, a.y), smoothstep(b.x, b.y, a.zw)",
         {0.8f, 0.3f, 0.7f, 0.95f}, {0.95f, 0.65f, 0.3f}, {0.5f, 1, s07, 0}, 1e-6f},
        {"vec3 edges", "smoothstep(vec3(0.3, 0.9, 0.5), vec3(0.3, 0.1, 1.0), a.xyz), 0.0",
         {0.3f, 0.5f, 0.75f}, {}, {1, 0.5f, 0.5f, 0}, 1e-6f},
        {"vec2 edges", "smoothstep(b.xy, b.zw, a.xy), smoothstep(b.xy, b.zw, a.zw)",
         {0.1f, 0.5f, 0.2f, 0.8f}, {0.2f, 0.7f, 0.2f, 0.3f}, {0, 0.5f, 1, 0}, 1e-6f},
        {"vec4 edges", "smoothstep(b, b, a)", {0.4f, 0.5f, 0.6f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f},
         {0, 1, 1, 1}, 0},
        {"rising edges as usual", "smoothstep(0.2, 0.6, a.x)", {0.3f}, {},
         {0.15625f, 0.15625f, 0.15625f, 0.15625f}, 1e-6f},
    });
}

// A premultiplied colour is valid when alpha is in 0..1 and no channel exceeds alpha. The rows
// expect one non-finite component to turn the whole result to zero, and otherwise alpha to be
// clamped to 0..1 and the channels to 0..alpha: (-0.2, 0.3, 1.5, 2) gets alpha 1 and becomes (0,
// 0.3, 1, 1). The tolerance can be 0 because clamping returns an input or a limit without
// rounding.
TEST_F(ExpressionTable, SafePMAlwaysGivesAValidPremultipliedColour)
{
    run({
        {"NaN", "safePM(a)", {kNaN, kNaN, kNaN, kNaN}, {}, {0, 0, 0, 0}, 0},
        {"colour above alpha", "safePM(a)", {0.8f, 0.2f, 0.1f, 0.5f}, {}, {0.5f, 0.2f, 0.1f, 0.5f}, 0},
        {"one NaN among large values", "safePM(a)", {2, 0.5f, kNaN, 1}, {}, {0, 0, 0, 0}, 0},
        {"infinity", "safePM(a)", {kInf, 0, 0, 1}, {}, {0, 0, 0, 0}, 0},
        {"negative infinity alpha", "safePM(a)", {0.1f, 0.1f, 0.1f, -kInf}, {}, {0, 0, 0, 0}, 0},
        {"out of range", "safePM(a)", {-0.2f, 0.3f, 1.5f, 2}, {}, {0, 0.3f, 1, 1}, 0},
        {"valid stays", "safePM(a)", {0.1f, 0.2f, 0.3f, 0.4f}, {}, {0.1f, 0.2f, 0.3f, 0.4f}, 0},
    });
}

// Checks the helpers for colour, coordinates, echo textures and field reads against hand-computed
// values. The textures made here stay alive until TearDown, so the setup lambda can bind them
// again for each row.
TEST_F(ExpressionTable, HelpersMatchTheirDefinitions)
{
    const float aspect = 1920.0f / 1080.0f;
    // hudOver returns its results through its first two arguments, so this wrapper gives the table
    // an expression with a value.
    const char* const prelude = R"GLSL(
vec4 hudProbe(vec3 col, float alpha, vec4 hud)
{
    hudOver(col, alpha, hud);
    return vec4(col, alpha);
}
)GLSL";
    // 4 x 2 texels holding their own coordinates, for the unfiltered reads
    std::vector<float> cells;
    // x varies fastest, as makeTexture expects, so texel (3, 1) holds (3, 1, 0, 1) and a read
    // shows which cell it hit.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            cells.insert(cells.end(), {float(x), float(y), 0.0f, 1.0f});
    const GLuint cellTex = texture(4, 2, cells);
    const GLuint echo[4] = {solid({0.1f, 0, 0, 1}), solid({0.2f, 0, 0, 1}), solid({0.3f, 0, 0, 1}),
                            solid({0.4f, 0, 0, 1})};
    const GLuint phys = solid({0.1f, 0.2f, 0.03f, -0.04f});

    // hudOver takes a straight col and a premultiplied hud: with alpha 0.5 under a hud alpha of
    // 0.5 the new alpha is 0.5 + 0.5 * 0.5 = 0.75, and red is 1 * 0.5 * 0.5 / 0.75 = 1/3. For
    // fieldGrad at u = 0.5 the taps at 0.125 and 0.875 read columns 0 and 3, giving 3 / 0.75 = 4;
    // vertically the lower tap clamps to row 0 and the upper one reads row 1, giving 1 / 0.75 =
    // 4/3.
    run(
        {
            {"constants", "PI, TAU, 0.0, 0.0", {}, {}, {kPi, 2 * kPi, 0, 0}, 1e-6f},
            {"hex", "hex(0xFF8000), 0.0", {}, {}, {1, 128.0f / 255, 0, 0}, 1e-6f},
            {"grad4 first third", "grad4(a.x, vec3(0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)), 0.0",
             {1.0f / 6}, {}, {0.5f, 0, 0, 0}, 1e-6f},
            {"grad4 middle", "grad4(a.x, vec3(0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)), 0.0",
             {0.5f}, {}, {0.5f, 0.5f, 0, 0}, 1e-6f},
            {"grad4 clamped", "grad4(a.x, vec3(0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)), 0.0",
             {2.0f}, {}, {0, 0, 1, 0}, 1e-6f},
            {"outPM", "outPM(a.xyz, a.w)", {2, 0.5f, -1, 0.5f}, {}, {0.5f, 0.25f, 0, 0.5f}, 1e-6f},
            {"outPM alpha clamped", "outPM(a.xyz, a.w)", {2, 0.5f, -1, 1.5f}, {}, {1, 0.5f, 0, 1}, 1e-6f},
            {"over", "over(a, b)", {0.2f, 0.1f, 0, 0.5f}, {0.4f, 0.4f, 0.4f, 1}, {0.4f, 0.3f, 0.2f, 1}, 1e-6f},
            {"hudOver", "hudProbe(a.xyz, a.w, b)", {1, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f},
             {1.0f / 3, 2.0f / 3, 0, 0.75f}, 1e-6f},
            {"hudOver onto nothing", "hudProbe(a.xyz, a.w, b)", {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, 0},
            {"rot2", "rot2(a.x) * vec2(1.0, 0.0), rot2(a.x) * vec2(0.0, 1.0)", {kPi / 2}, {},
             {0, 1, -1, 0}, 1e-6f},
            {"ASPECT, PX, toP", "ASPECT(), PX(), toP(a.xy)", {0.5f, 0.25f}, {},
             {aspect, 1.0f / 1080, 0.5f * aspect, 0.25f}, 1e-6f},
            {"toUV", "toUV(a.xy), 0.0, 0.0", {0.5f * aspect, 0.25f}, {}, {0.5f, 0.25f, 0, 0}, 1e-6f},
            {"luma", "luma(a.xyz), luma(b.xyz), 0.0, 0.0", {1, 0, 0}, {0.2f, 0.4f, 0.6f},
             {0.299f, lumaRef(0.2f, 0.4f, 0.6f), 0, 0}, 1e-6f},
            {"body velocity and displacement", "bodyVel(a.xy), inertiaD(a.xy)", {0.5f, 0.5f}, {},
             {0.1f, 0.2f, 0.03f, -0.04f}, 1e-6f},
            {"the same in P space", "bodyVelP(a.xy), inertiaP(a.xy)", {0.5f, 0.5f}, {},
             {0.1f * 1.6f * aspect, 0.2f * 1.6f, 0.03f * aspect * 1.5f, -0.04f * 1.5f}, 1e-6f},
            {"echoAt 0", "echoAt(int(a.x), a.yz)", {0, 0.5f, 0.5f}, {}, {0.1f, 0, 0, 1}, 0},
            {"echoAt 1", "echoAt(int(a.x), a.yz)", {1, 0.5f, 0.5f}, {}, {0.2f, 0, 0, 1}, 0},
            {"echoAt 2", "echoAt(int(a.x), a.yz)", {2, 0.5f, 0.5f}, {}, {0.3f, 0, 0, 1}, 0},
            {"echoAt 3", "echoAt(int(a.x), a.yz)", {3, 0.5f, 0.5f}, {}, {0.4f, 0, 0, 1}, 0},
            {"echoAt 7 is the oldest", "echoAt(int(a.x), a.yz)", {7, 0.5f, 0.5f}, {}, {0.4f, 0, 0, 1}, 0},
            {"echoAt -1 is the oldest", "echoAt(int(a.x), a.yz)", {-1, 0.5f, 0.5f}, {}, {0.4f, 0, 0, 1}, 0},
            {"stateCell", "stateCell(a.xy)", {0.3f, 0.2f}, {}, {1, 0, 0, 1}, 0},
            {"stateCell at the far corner", "stateCell(a.xy)", {1, 1}, {}, {3, 1, 0, 1}, 0},
            {"stateCell outside", "stateCell(a.xy)", {-0.5f, 0.7f}, {}, {0, 1, 0, 1}, 0},
            {"preCell", "preCell(a.xy)", {0.99f, 0.01f}, {}, {3, 0, 0, 1}, 0},
            {"field clamps", "field(a.xy)", {1.5f, -1}, {}, {3, 0, 0, 1}, 0},
            // taps 1.5 field texels (0.375) away land on texel centres
            {"fieldGrad of r", "fieldGrad(a.xy, int(a.z)), 0.0, 0.0", {0.5f, 0.25f, 0}, {},
             {4, 0, 0, 0}, 1e-5f},
            {"fieldGrad of g", "fieldGrad(a.xy, int(a.z)), 0.0, 0.0", {0.5f, 0.25f, 1}, {},
             {0, 4.0f / 3, 0, 0}, 1e-5f},
        },
        prelude,
        [&](GLuint id) {
            // Replaces the 1 x 1 resolution from useEffect: the aspect-dependent rows need 16:9
            // even though only one pixel is drawn.
            setVec2(id, "resolution", 1920.0f, 1080.0f);
            setVec2(id, "fieldTexel", 0.25f, 0.25f);
            setFloat(id, "Inertia", 1.5f);
            bindTexture(id, "physField", 5, phys);
            bindTexture(id, "stateTex", 8, cellTex);
            bindTexture(id, "preTex", 4, cellTex);
            bindTexture(id, "maskField", 1, cellTex);
            for (int i = 0; i < 4; ++i) {
                const std::string name = "echoTex" + std::to_string(i);
                bindTexture(id, name.c_str(), 9 + i, echo[i]);
            }
        });
}

TEST_F(Library, MaskAtFollowsScopeSourceAndKey)
{
    struct Case {
        const char* what;
        float scope, source, key;
        Vec4 input; // premultiplied
        float expected;
    };
    // The cases place the ramp for a key of 0.12 between 0.08 and 0.16. The input (0.15, 0.05,
    // 0.025) at alpha 0.5 is (0.3, 0.1, 0.05) straight, with luma 0.1541, so t = 0.926 and the
    // mask is about 0.984.
    const float keyed = float(smoothRef(0.08, 0.16, lumaRef(0.3f, 0.1f, 0.05f)));
    const Case cases[] = {
        {"full frame ignores the input", 0, 1, 0.12f, {0, 0, 0, 0}, 1},
        {"luma key: dark is out", 1, 1, 0.12f, {0.08f, 0.08f, 0.08f, 1}, 0},
        {"luma key: bright is in", 1, 1, 0.12f, {0.16f, 0.16f, 0.16f, 1}, 1},
        {"luma key uses the straight colour (out)", 1, 1, 0.12f, {0.04f, 0.04f, 0.04f, 0.5f}, 0},
        {"luma key uses the straight colour (in)", 1, 1, 0.12f, {0.08f, 0.08f, 0.08f, 0.5f}, 1},
        {"luma key at the threshold", 1, 1, 0.12f, {0.12f, 0.12f, 0.12f, 1}, 0.5f},
        {"luma key of a colour", 1, 1, 0.12f, {0.15f, 0.05f, 0.025f, 0.5f}, keyed},
        {"luma key needs coverage", 1, 1, 0.12f, {1, 1, 1, 0}, 0},
        {"alpha source", 1, 0, 0.12f, {0.1f, 0.1f, 0.1f, 0.37f}, 0.37f},
        {"alpha source, transparent", 1, 0, 0.12f, {0, 0, 0, 0}, 0},
    };
    Program p = buildEffect("\nvoid fxMainTev(){ fragColor = vec4(maskAt(fxUV / maxUV)); }\n");
    ASSERT_TRUE(p.ok());
    for (const Case& c : cases) {
        useEffect(p, 2, 2);
        setFloat(p.id, "Scope", c.scope);
        setFloat(p.id, "Mask_Source", c.source);
        setFloat(p.id, "Luma_Key", c.key);
        bindTexture(p.id, "inputTexture", 0, solid(c.input));
        const float e = c.expected;
        EXPECT_TRUE(near4(texelAt(render(2, 2), 2, 0, 1), {e, e, e, e}, 1e-5f)) << c.what;
    }
}

TEST_F(Library, SrcRGBAndLumaMatchTheInputTexels)
{
    // An 8 x 4 texture whose visible part is 6 x 4 (maxUV 0.75 x 1); one
    // render pixel per visible texel.
    const int tw = 8, th = 4, w = 6, h = 4;
    std::vector<float> texels;
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            // Texels with x + y divisible by 5 get alpha 0 or 5e-5, both under the 1e-4 limit
            // tested below; the others get 0.2 to 0.9. The colour factors never exceed 1, so each
            // channel stays at or below alpha.
            const float a = (x + y) % 5 == 0 ? ((x == 0) ? 0.0f : 5e-5f) : 0.2f + 0.1f * float((x * 3 + y) % 8);
            const float r = 0.9f * a * float((x * 7 + y * 3) % 10) / 9.0f;
            const float g = 0.8f * a * float((x + y * 5) % 7) / 6.0f;
            const float b = a * float((x * 2 + y) % 4) / 3.0f;
            texels.insert(texels.end(), {r, g, b, a});
        }
    }
    Program p = buildEffect(
        "\nvoid fxMainTev(){ vec3 s = srcRGB(fxUV / maxUV); fragColor = vec4(s, luma(s)); }\n");
    ASSERT_TRUE(p.ok());
    useEffect(p, w, h);
    // 6 of 8 columns are visible. Pixel x then samples (x + 0.5) / 6 * 0.75 = (x + 0.5) / 8, the
    // centre of texel x, which lets the loop compare pixel and texel by the same indices.
    setVec2(p.id, "maxUV", 0.75f, 1.0f);
    bindTexture(p.id, "inputTexture", 0, texture(tw, th, texels));
    const std::vector<float> out = render(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Vec4 t = texelAt(texels, tw, x, y);
            Vec4 e = {0, 0, 0, 0};
            if (t[3] > 1e-4f)
                e = {t[0] / t[3], t[1] / t[3], t[2] / t[3], 0};
            e[3] = lumaRef(e[0], e[1], e[2]);
            EXPECT_TRUE(near4(texelAt(out, w, x, y), e, 1e-5f)) << "texel " << x << ", " << y;
        }
    }
}

// Positions left of, above and below the picture must read its nearest edge texel.
TEST_F(Library, SrcPMClampsToThePicture)
{
    const std::vector<float> texels = {
        0.1f, 0, 0, 1,   0.2f, 0, 0, 1,   0.3f, 0, 0, 1,   0.9f, 0.9f, 0.9f, 1, // row 0, last is padding
        0.4f, 0, 0, 1,   0.5f, 0, 0, 1,   0.6f, 0, 0, 1,   0.9f, 0.9f, 0.9f, 1, // row 1
    };
    Program p = buildEffect(
        "\nuniform vec2 probeP;\nvoid fxMainTev(){ fragColor = srcPM(probeP); }\n");
    ASSERT_TRUE(p.ok());
    struct Case {
        float x, y;
        float red;
    };
    // x = 0.5 lands at 0.5 * 0.75 * 4 = 1.5, inside column 1, and x = -0.5 clamps to column 0. y =
    // 2 clamps to row 1 and y = -3 to row 0.
    const Case cases[] = {{-0.5f, 2.0f, 0.4f}, {0.5f, -3.0f, 0.2f}, {0.5f, 0.75f, 0.5f}};
    for (const Case& c : cases) {
        useEffect(p, 1, 1);
        setVec2(p.id, "maxUV", 0.75f, 1.0f);
        bindTexture(p.id, "inputTexture", 0, texture(4, 2, texels));
        setVec2(p.id, "probeP", c.x, c.y);
        EXPECT_TRUE(near4(texelAt(render(1, 1), 1, 0, 0), {c.red, 0, 0, 1}, 0)) << c.x << ", " << c.y;
    }
}

// A field without slopes has nothing to shade, so vol3D and vol3DPM must hand the colour back
// unchanged.
TEST_F(Library, Vol3DOnAFlatFieldReturnsItsInput)
{
    const Vec4 fields[] = {
        {1, 1, 1, 0.4f},          // inside a large subject
        {0, 0, 0, 0},             // no subject
        {0.5f, 0.5f, 0.99f, 0.2f} // partial mask, saturated wide blur
    };
    const Vec4 colours[] = {{0.2f, 0.5f, 0.9f, 0.7f}, {1, 1, 1, 1}, {0.05f, 0, 0.3f, 0.25f}};
    Program p = buildEffect(R"GLSL(
uniform vec4 probeCol;
uniform float probeAmt;
uniform int probePM;
void fxMainTev()
{
    vec2 uv = fxUV / maxUV;
    fragColor = probePM == 1 ? vol3DPM(probeCol, uv, probeAmt)
                             : vec4(vol3D(probeCol.rgb, uv, probeAmt), probeCol.a);
}
)GLSL");
    ASSERT_TRUE(p.ok());
    for (const Vec4& f : fields) {
        for (const Vec4& col : colours) {
            for (int pm = 0; pm < 2; ++pm) {
                useEffect(p, 3, 3);
                // A single texel with clamp-to-edge reads the same at each uv, which makes the
                // field flat however far the shader's taps reach.
                bindTexture(p.id, "maskField", 1, texture(1, 1, std::vector<float>(f.begin(), f.end()), GL_LINEAR));
                setVec4(p.id, "probeCol", col);
                setFloat(p.id, "probeAmt", 1.0f);
                setInt(p.id, "probePM", pm);
                EXPECT_TRUE(near4(texelAt(render(3, 3), 3, 1, 1), col, 2e-6f))
                    << "field (" << f[0] << ", " << f[1] << ", " << f[2] << ", " << f[3] << ")"
                    << (pm ? " premultiplied" : " straight");
            }
        }
    }
}

// Uses floor, as GLSL fract does, so negative input wraps upward: -0.25 gives 0.75.
float fractRef(float x) { return x - std::floor(x); }

// Stays in float like the shader: these steps multiply rounding differences, and double precision
// would end on other values.
float hash11Ref(float p)
{
    p = fractRef(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return fractRef(p);
}

// q0 and q2 both start from x. d is the dot product of q with its rotated copy plus 33.33, and
// must be taken before the additions, since its three terms use the old values.
float hash21Ref(float x, float y)
{
    float q0 = fractRef(x * 0.1031f), q1 = fractRef(y * 0.1031f), q2 = fractRef(x * 0.1031f);
    const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
    q0 += d;
    q1 += d;
    q2 += d;
    return fractRef((q0 + q1) * q2);
}

void hash22Ref(float x, float y, float out[2])
{
    float q0 = fractRef(x * 0.1031f), q1 = fractRef(y * 0.1030f), q2 = fractRef(x * 0.0973f);
    const float d = q0 * (q1 + 33.33f) + q1 * (q2 + 33.33f) + q2 * (q0 + 33.33f);
    q0 += d;
    q1 += d;
    q2 += d;
    out[0] = fractRef((q0 + q1) * q2);
    out[1] = fractRef((q0 + q2) * q1);
}

// The dot product here pairs q0 with q1, q1 with q0 and q2 with itself, unlike hash22Ref, so the
// two can't share that step.
void hash32Ref(float x, float y, float out[3])
{
    float q0 = fractRef(x * 0.1031f), q1 = fractRef(y * 0.1030f), q2 = fractRef(x * 0.0973f);
    const float d = q0 * (q1 + 33.33f) + q1 * (q0 + 33.33f) + q2 * (q2 + 33.33f);
    q0 += d;
    q1 += d;
    q2 += d;
    out[0] = fractRef((q0 + q1) * q2);
    out[1] = fractRef((q0 + q2) * q1);
    out[2] = fractRef((q1 + q2) * q0);
}

// Distance on the unit circle: a hash that lands next to 0 on one side and
// next to 1 on the other differs only by rounding.
float wrapDist(float a, float b)
{
    // 0.999 and 0.001 are 0.998 apart on the line, but 0.002 around the circle. Both inputs must
    // lie in 0..1.
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

TEST_F(Library, HashesMatchTheirCpuFormulas)
{
    const float points[][2] = {{0, 0},        {1.5f, 2.25f}, {12.34f, -5.67f}, {-7.77f, 0.01f},
                               {63.0f, 17.0f}, {0.123f, 45.6f}, {-30.5f, -12.25f}, {99.9f, 3.3f}};
    // Must match the length of points and of the probeP array in the shader.
    const int n = 8;
    // Row 0: hash11, hash21, hash22; row 1: hash32.
    Program p = buildEffect(R"GLSL(
uniform vec2 probeP[8];
void fxMainTev()
{
    ivec2 cell = ivec2(gl_FragCoord.xy);
    vec2 q = probeP[cell.x];
    fragColor = cell.y == 0 ? vec4(hash11(q.x), hash21(q), hash22(q)) : vec4(hash32(q), 0.0);
}
)GLSL");
    ASSERT_TRUE(p.ok());
    useEffect(p, n, 2);
    glUniform2fv(glGetUniformLocation(p.id, "probeP"), n, &points[0][0]);
    const std::vector<float> out = render(n, 2);
    const float tol = 2e-3f; // hashes magnify the last bits of their arithmetic
    for (int i = 0; i < n; ++i) {
        const float x = points[i][0], y = points[i][1];
        const Vec4 r0 = texelAt(out, n, i, 0), r1 = texelAt(out, n, i, 1);
        float h22[2], h32[3];
        hash22Ref(x, y, h22);
        hash32Ref(x, y, h32);
        EXPECT_LE(wrapDist(r0[0], hash11Ref(x)), tol) << "hash11(" << x << ")";
        EXPECT_LE(wrapDist(r0[1], hash21Ref(x, y)), tol) << "hash21(" << x << ", " << y << ")";
        EXPECT_LE(wrapDist(r0[2], h22[0]), tol) << "hash22.x(" << x << ", " << y << ")";
        EXPECT_LE(wrapDist(r0[3], h22[1]), tol) << "hash22.y(" << x << ", " << y << ")";
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(wrapDist(r1[k], h32[k]), tol) << "hash32[" << k << "](" << x << ", " << y << ")";
    }
}

// Each channel carries one check: simplex noise, fbm2, fbm3, and value noise minus the hash at
// whole-number cells, which must cancel to exactly 0. Pixel i has uv (i + 0.5) / 64, so floor(uv *
// 64) is i and the cells run from -20 to 43, negative ones included.
TEST_F(Library, NoiseStaysInItsRanges)
{
    const int n = 64;
    Program p = buildEffect(R"GLSL(
void fxMainTev()
{
    vec2 uv = fxUV / maxUV;
    vec2 cell = floor(uv * 64.0) - 20.0;
    fragColor = vec4(snoise(vec3(uv * 9.7, 0.37)), fbm2(uv * 11.0 - 3.0), fbm3(vec3(uv * 5.0, 1.1)),
                     vnoise(cell) - hash21(cell));
}
)GLSL");
    ASSERT_TRUE(p.ok());
    useEffect(p, n, n);
    const std::vector<float> out = render(n, n);
    float lo = 10, hi = -10, sum = 0;
    for (int i = 0; i < n * n; ++i) {
        const float s = out[size_t(i) * 4], f2 = out[size_t(i) * 4 + 1], f3 = out[size_t(i) * 4 + 2];
        lo = std::min(lo, s);
        hi = std::max(hi, s);
        sum += s;
        // std::min and std::max keep the old value when s is NaN, so the bounds checked after the
        // loop would miss it. Assertions that stop at the first bad texel also avoid thousands of
        // reports.
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_GE(f2, 0.0f);
        ASSERT_LE(f2, 1.0f);
        ASSERT_GE(f3, 0.0f);
        ASSERT_LE(f3, 1.0f);
        ASSERT_EQ(out[size_t(i) * 4 + 3], 0.0f) << "value noise on a lattice point is its hash";
    }
    EXPECT_GE(lo, -1.1f);
    EXPECT_LE(hi, 1.1f);
    // The swing and the mean near 0 rule out output that is constant or one-sided, which the
    // bounds alone would accept.
    EXPECT_GT(hi - lo, 1.2f) << "simplex noise should swing across most of -1..1";
    EXPECT_LT(std::fabs(sum / float(n * n)), 0.1f);
}

}  // namespace
}  // namespace glsltest
