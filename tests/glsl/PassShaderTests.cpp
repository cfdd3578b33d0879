// The mask, motion, field and blit pass shaders: every one builds with the
// quad vertex shader, and on constant inputs each computes its per-texel
// formula (constant inputs make every neighbourhood tap equal, so the
// expected value follows from the formula alone).

#include "GlslFixture.h"

#include "framework/glsl/BlitGlsl.h"
#include "framework/glsl/FieldPassGlsl.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glsltest {
namespace {

using namespace fx::glsl;
using PassShader = GlslTest;

// EXPECT inside the loop lets one run report all the passes that fail, each with its name and
// build log.
TEST_F(PassShader, EveryPassBuildsWithTheQuadVertexShader)
{
    const std::pair<const char*, const char*> passes[] = {
        {"kStabFS", kStabFS},     {"kStabScaledFS", kStabScaledFS}, {"kHistFS", kHistFS},  {"kMaskFS", kMaskFS},
        {"kBlurHorizontalFS", kBlurHorizontalFS},   {"kBlurVerticalFS", kBlurVerticalFS},
        {"kMaskMotionFS", kMaskMotionFS}, {"kPhysFS", kPhysFS},     {"kPhysInputFS", kPhysInputFS},
        {"kInertiaFS", kInertiaFS},
        {"kBlitFS", kBlitFS},
    };
    for (const auto& [name, text] : passes) {
        Program p = buildProgram(kQuadVS, text);
        EXPECT_TRUE(p.ok()) << name << ": " << p.log;
        deleteProgram(p);
    }
}

// Double-precision reference for GLSL's smoothstep. a and b must differ, since their distance is
// the divisor. For example smoothRef(2.5, 5, 3) has t = 0.5 / 2.5 = 0.2 and gives 0.04 * 2.6 =
// 0.104; beyond the ends the clamp gives exactly 0 or 1.
double smoothRef(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

struct Uniform {
    const char* name;
    int components; // 1 or 2
    float x;
    // Read only when components is not 1, so scalar entries leave it out.
    float y = 0.0f;
};

// One row of the table below. A row checks a single output, so a pass with two outputs needs a row
// for each.
struct PassCase {
    const char* what;
    const char* fs;
    std::vector<std::pair<const char*, Vec4>> textures; // solid, on units 0, 1, 2 ...
    std::vector<Uniform> uniforms;
    Vec4 expected;
    // Allowed difference from expected. Rows whose values are copied or constant use 0; the row
    // that divides the soft signal's change by dt has the widest, because the division multiplies
    // rounding errors by 60.
    float tol;
    int output = 0;  // the fragment output that is checked (kPhysFS has two)
};

// Index 0 is x, 1 is y. sv belongs to the companion output; vel and then D fill the four channels
// of the field output.
struct PhysResult {
    float sv[2], vel[2], D[2];
};

// The physics step on a constant field: no gradients, so no flow; the
// neighbours all carry the previous velocity.
PhysResult physOnFlatField(const Vec4& F, const Vec4& P, const Vec4& V, double dt, double inertia)
{
    PhysResult r{};
    // F[1], the small mask blur, picks the drag: 4.0 per second at 0.3 and below, 1.5 at 0.7 and
    // above. With F[1] = 0.7 and dt = 1/60, keep is exp(-0.025), about 0.9753.
    const double inside = smoothRef(0.3, 0.7, F[1]);
    const double keep = std::exp(-dt * (4.0 + (1.5 - 4.0) * inside));
    // Damping of a unit-mass spring of stiffness k at ratio 0.35, about 7.03. Below ratio 1 the
    // spring overshoots its rest position before it settles.
    const double k = 101.0, c = 2.0 * 0.35 * std::sqrt(k);
    for (int i = 0; i < 2; ++i) {
        const double vel = P[i] * keep;
        const double acc = std::clamp((vel - P[i]) / dt, -6.0, 6.0);
        // The displacement below moves with this new velocity, not with V[i], so the order of the
        // two steps matters. For ph at i = 0, acc is about -0.741 and the bracket -1.01 - 1.407 +
        // 2.222 = -0.195, so sv is 0.2 - 0.0032 = 0.1968 and D becomes 0.01 + 0.1968 / 60 =
        // 0.0133.
        const double sv = V[i] + (-k * P[2 + i] - c * V[i] - acc * 3.0 * inertia) * dt;
        r.vel[i] = float(vel);
        r.sv[i] = float(sv);
        // Only the displacement is limited: r.sv keeps its full value even when D sits at 0.08.
        r.D[i] = float(std::clamp(P[2 + i] + sv * dt, -0.08, 0.08));
    }
    return r;
}

std::vector<float> repeated(const Vec4& rgba, int w, int h)
{
    std::vector<float> texels;
    for (int i = 0; i < w * h; ++i)
        texels.insert(texels.end(), rgba.begin(), rgba.end());
    return texels;
}

// Expected values are computed on the CPU ahead of the table, and one loop then builds and draws
// each row. A new row needs no code of its own as long as its inputs are solid colours and its
// uniforms floats or vec2s.
TEST_F(PassShader, ConstantInputsGiveEachPassItsFormula)
{
    // The step of a 480 x 270 field, although the textures are 4 x 4: on solid inputs the distance
    // between taps does not change the result.
    const Uniform fieldTexel = {"fieldTexel", 2, 1.0f / 480, 1.0f / 270};
    const Uniform maxUV = {"maxUV", 2, 1.0f, 1.0f};

    // field smoothing: per channel follow rate amin + smoothstep(0.06, 0.35, |c - p|)
    const Vec4 cur = {0.5f, 0.5f, 0.5f, 0.5f}, prev = {0.4f, 0.5f, 0.9f, 0.5f};
    Vec4 smoothed;
    // Channel 0 changes by 0.1: t = 0.04 / 0.29 = 0.138 and the smoothstep is about 0.052, so a =
    // 0.332 and the result is 0.4332. Channel 2 changes by 0.4, beyond 0.35, so 1.28 is cut to 1
    // and the new value is taken whole.
    for (int i = 0; i < 4; ++i) {
        const double a = std::clamp(0.28 + smoothRef(0.06, 0.35, std::fabs(cur[i] - prev[i])), 0.0, 1.0);
        smoothed[i] = float(prev[i] + (cur[i] - prev[i]) * a);
    }
    // stabilisation: alpha follows at amin when it changed by 0.1 or less
    const float stabA = 0.6f + (0.5f - 0.6f) * 0.28f;

    const Vec4 F = {1, 0.7f, 0.5f, 0.3f};
    const Vec4 P = {0.5f, -0.25f, 0.01f, -0.02f}, V = {0.2f, 0.1f, 0.7f, 0.3f};
    // The displacement starts on the limit in both axes with spring velocities pointing outwards.
    // Unclamped, x would reach 0.08 + 4.29 / 60 = 0.152 and y -0.151, so both ends of the clamp
    // are used.
    const Vec4 Pedge = {0.1f, 0, 0.08f, -0.08f}, Vedge = {5, -5, 0, 0};
    // That rise of 0.15 within 1/60 s is 9 per second, the rate expected from kPhysInputFS.
    const Vec4 Vbefore = {0.2f, 0.1f, 0.5f, 0.3f};  // the soft signal was 0.45, now 0.6
    const double dt = 1.0 / 60;
    // The inertia given here has to match the one passed to physUniforms in the rows that use the
    // result: 1 for ph, 2 for pe.
    const PhysResult ph = physOnFlatField(F, P, V, dt, 1.0);
    const PhysResult pe = physOnFlatField(F, Pedge, Vedge, dt, 2.0);
    const auto physUniforms = [&](float warm, float inertia) {
        return std::vector<Uniform>{fieldTexel, {"dt", 1, float(dt)}, {"warm", 1, warm}, {"inertia", 1, inertia}};
    };
    // What the physics reads at its neighbours, as kPhysInputFS copies it:
    // the body velocity beside the small mask blur.
    const auto ring = [](const Vec4& field, const Vec4& body) { return Vec4{body[0], body[1], field[1], 0}; };
    // kPhysFS writes the companion (physVTex) to output 0 and the field
    // (physTex) to output 1.
    constexpr int kCompanion = 0, kField = 1;
    // kMaskMotionFS writes the mask to output 0 and the motion field to output 1.
    constexpr int kMotion = 1;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();

    // Textures are listed in unit order. The stabilisation rows hold premultiplied colour: 0.25 /
    // 0.5 and 0.3 / 0.6 are both 0.5, so the small flicker gives alpha 0.572 and colour 0.5 *
    // 0.572 = 0.286. Under the vanishing alpha the previous colour 0.2 / 0.5 = 0.4 is scaled by
    // 0.01 to 0.004. A still motion or history texel is multiplied by decay: 0.3 * 0.9 = 0.27 and
    // 0.5 * 0.9 = 0.45.
    const PassCase cases[] = {
        {"blit copies", kBlitFS, {{"src", {0.1f, 0.2f, 0.3f, 0.4f}}}, {}, {0.1f, 0.2f, 0.3f, 0.4f}, 0},

        {"mask, luma key in", kMaskFS, {{"inputTexture", {0.08f, 0.08f, 0.08f, 0.5f}}},
         {maxUV, fieldTexel, {"maskMode", 1, 1}, {"lumaKey", 1, 0.12f}}, {1, 0, 0, 0.08f}, 1e-6f},
        {"mask, luma key out", kMaskFS, {{"inputTexture", {0.04f, 0.04f, 0.04f, 0.5f}}},
         {maxUV, fieldTexel, {"maskMode", 1, 1}, {"lumaKey", 1, 0.12f}}, {0, 0, 0, 0.04f}, 1e-6f},
        {"mask, luma key without coverage", kMaskFS, {{"inputTexture", {0.5f, 0.5f, 0.5f, 5e-5f}}},
         {maxUV, fieldTexel, {"maskMode", 1, 1}, {"lumaKey", 1, 0.12f}}, {0, 0, 0, 0}, 0},
        {"mask, whole frame", kMaskFS, {{"inputTexture", {0, 0, 0, 0}}},
         {maxUV, fieldTexel, {"maskMode", 1, 2}, {"lumaKey", 1, 0.12f}}, {1, 0, 0, 0}, 0},
        {"mask, alpha", kMaskFS, {{"inputTexture", {0.06f, 0.06f, 0.06f, 0.3f}}},
         {maxUV, fieldTexel, {"maskMode", 1, 0}, {"lumaKey", 1, 0.12f}}, {0.3f, 0, 0, 0.06f}, 1e-6f},

        {"blur, horizontal pass spreads the mask", kBlurHorizontalFS, {{"src", {0.6f, 0.1f, 0.2f, 0.3f}}},
         {}, {0.6f, 0.6f, 0, 0}, 1e-6f},
        {"blur, vertical pass continues both beside the mask and luma", kBlurVerticalFS,
         {{"src", {0.5f, 0.4f, 0, 0}}, {"maskTex", {0.6f, 0.1f, 0.2f, 0.3f}}, {"prevTex", {0.6f, 0.5f, 0.4f, 0.3f}}},
         {{"amin", 1, 0.28f}, {"warm", 1, 1}}, {0.6f, 0.5f, 0.4f, 0.3f}, 1e-6f},
        {"blur, then field smoothing", kBlurVerticalFS,
         {{"src", {cur[1], cur[2], 0, 0}}, {"maskTex", cur}, {"prevTex", prev}},
         {{"amin", 1, 0.28f}, {"warm", 1, 1}}, smoothed, 1e-6f},
        {"blur, no field smoothing while warming up", kBlurVerticalFS,
         {{"src", {cur[1], cur[2], 0, 0}}, {"maskTex", cur}, {"prevTex", prev}},
         {{"amin", 1, 0.28f}, {"warm", 1, 0}}, cur, 0},

        {"stabilisation, small flicker", kStabFS,
         {{"inputTexture", {0.25f, 0.25f, 0.25f, 0.5f}}, {"prevTex", {0.3f, 0.3f, 0.3f, 0.6f}}},
         {{"amin", 1, 0.28f}, {"warm", 1, 1}}, {0.5f * stabA, 0.5f * stabA, 0.5f * stabA, stabA}, 1e-6f},
        {"stabilisation, large change at once", kStabFS,
         {{"inputTexture", {0.9f, 0.9f, 0.9f, 0.9f}}, {"prevTex", {0, 0, 0, 0.1f}}},
         {{"amin", 1, 0.28f}, {"warm", 1, 1}}, {0.9f, 0.9f, 0.9f, 0.9f}, 1e-6f},
        {"stabilisation keeps the colour under a vanishing alpha", kStabFS,
         {{"inputTexture", {0, 0, 0, 0.01f}}, {"prevTex", {0.2f, 0.1f, 0.05f, 0.5f}}},
         {{"amin", 1, 0.28f}, {"warm", 1, 0}}, {0.004f, 0.002f, 0.001f, 0.01f}, 1e-6f},

        {"mask beside motion, alpha", kMaskMotionFS,
         {{"inputTexture", {0.06f, 0.06f, 0.06f, 0.3f}}, {"prevTex", {0.3f, 0, 0.2f, 1}}},
         {maxUV, fieldTexel, {"maskMode", 1, 0}, {"sens", 1, 0.5f}, {"decay", 1, 0.9f}, {"warm", 1, 1}},
         {0.3f, 0, 0, 0.06f}, 1e-6f},
        {"motion, luma changed", kMaskMotionFS,
         {{"inputTexture", {0.5f, 0.5f, 0.5f, 1}}, {"prevTex", {0.3f, 0, 0.2f, 1}}},
         {maxUV, fieldTexel, {"sens", 1, 0.5f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {1, 1, 0.5f, 1}, 1e-6f, kMotion},
        {"motion, still: the trail fades", kMaskMotionFS,
         {{"inputTexture", {0.5f, 0.5f, 0.5f, 1}}, {"prevTex", {0.3f, 0, 0.5f, 1}}},
         {maxUV, fieldTexel, {"sens", 1, 0.5f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {0.27f, 0, 0.5f, 1}, 1e-6f, kMotion},
        {"motion, warming up sees no motion", kMaskMotionFS,
         {{"inputTexture", {0.5f, 0.5f, 0.5f, 1}}, {"prevTex", {0.3f, 0, 0.2f, 1}}},
         {maxUV, fieldTexel, {"sens", 1, 0.5f}, {"decay", 1, 0.9f}, {"warm", 1, 0}}, {0.27f, 0, 0.5f, 1}, 1e-6f, kMotion},

        {"history, still", kHistFS,
         {{"curTex", {0.2f, 0.2f, 0.2f, 1}}, {"prevTex", {0.2f, 0.2f, 0.2f, 1}}, {"histTex", {0.5f, 0, 0, 1}}},
         {{"thr", 1, 0.074f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {0.45f, 0, 0, 1}, 1e-6f},
        {"history, luma changed", kHistFS,
         {{"curTex", {0.5f, 0.5f, 0.5f, 1}}, {"prevTex", {0.2f, 0.2f, 0.2f, 1}}, {"histTex", {0.5f, 0, 0, 1}}},
         {{"thr", 1, 0.074f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {1, 1, 0, 1}, 0},
        {"history, alpha changed", kHistFS,
         {{"curTex", {0, 0, 0, 0.5f}}, {"prevTex", {0, 0, 0, 0.4f}}, {"histTex", {0, 0, 0, 1}}},
         {{"thr", 1, 0.074f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {1, 1, 0, 1}, 0},

        {"inertia low-pass", kInertiaFS, {{"physTex", {0.1f, 0.2f, 0.01f, -0.02f}}},
         {{"aspYX", 1, 0.5625f}}, {0.01f, -0.02f, 0, 1}, 1e-6f},

        {"physics companion while warming up", kPhysFS,
         {{"fieldTex", {0, 0.7f, 0, 0.3f}}, {"physTex", {}}, {"physVTex", {}}, {"physIn", {}},
          {"physRing", ring({0, 0.7f, 0, 0.3f}, {})}},
         physUniforms(0, 1), {0, 0, 0.7f, 0.3f}, 1e-6f, kCompanion},
        {"physics field while warming up", kPhysFS,
         {{"fieldTex", {0, 0.7f, 0, 0.3f}}, {"physTex", {}}, {"physVTex", {}}, {"physIn", {}},
          {"physRing", ring({0, 0.7f, 0, 0.3f}, {})}},
         physUniforms(0, 1), {0, 0, 0, 0}, 0, kField},
        {"physics companion: spring velocity", kPhysFS,
         {{"fieldTex", F}, {"physTex", P}, {"physVTex", V}, {"physIn", {}},
          {"physRing", ring(F, P)}},
         physUniforms(1, 1), {ph.sv[0], ph.sv[1], F[1], F[3]}, 2e-5f, kCompanion},
        {"physics field: velocity and displacement", kPhysFS,
         {{"fieldTex", F}, {"physTex", P}, {"physVTex", V}, {"physIn", {}},
          {"physRing", ring(F, P)}},
         physUniforms(1, 1), {ph.vel[0], ph.vel[1], ph.D[0], ph.D[1]}, 2e-6f, kField},
        {"physics field: displacement stays within 0.08", kPhysFS,
         {{"fieldTex", F}, {"physTex", Pedge}, {"physVTex", Vedge}, {"physIn", {}},
          {"physRing", ring(F, Pedge)}},
         physUniforms(1, 2), {pe.vel[0], pe.vel[1], pe.D[0], pe.D[1]}, 2e-6f, kField},

        // What the flow reads: on a constant field no gradient, and the
        // change of the soft signal (0.75 g + 0.25 a) per second.
        {"physics input: no gradient, the change per second", kPhysInputFS,
         {{"fieldTex", F}, {"physTex", P}, {"physVTex", Vbefore}},
         {fieldTexel, {"dt", 1, float(dt)}},
         {0, 0, float(((0.75 * F[1] + 0.25 * F[3]) - (0.75 * Vbefore[2] + 0.25 * Vbefore[3])) / dt), 0}, 2e-4f},
        {"physics input: the neighbours' velocity and mask side by side", kPhysInputFS,
         {{"fieldTex", F}, {"physTex", P}, {"physVTex", Vbefore}},
         {fieldTexel, {"dt", 1, float(dt)}}, ring(F, P), 0, 1},

        // A state that is not finite would integrate itself for good: the
        // texel is put at rest instead, keeping the mask and luma it saw.
        {"physics companion: a NaN state comes to rest", kPhysFS,
         {{"fieldTex", F}, {"physTex", {kNaN, 0, 0, 0}}, {"physVTex", V}, {"physIn", {}},
          {"physRing", ring(F, {kNaN, 0, 0, 0})}},
         physUniforms(1, 1), {0, 0, F[1], F[3]}, 0, kCompanion},
        {"physics field: a NaN state comes to rest", kPhysFS,
         {{"fieldTex", F}, {"physTex", {kNaN, 0, 0, 0}}, {"physVTex", V}, {"physIn", {}},
          {"physRing", ring(F, {kNaN, 0, 0, 0})}},
         physUniforms(1, 1), {0, 0, 0, 0}, 0, kField},
        {"physics field: an infinite inertia comes to rest", kPhysFS,
         {{"fieldTex", F}, {"physTex", P}, {"physVTex", V}, {"physIn", {}},
          {"physRing", ring(F, P)}},
         physUniforms(1, kInf), {0, 0, 0, 0}, 0, kField},
        {"physics companion: an infinite spring velocity comes to rest", kPhysFS,
         {{"fieldTex", F}, {"physTex", P}, {"physVTex", {kInf, 0, 0.5f, 0.5f}}, {"physIn", {}},
          {"physRing", ring(F, P)}},
         physUniforms(1, 1), {0, 0, F[1], F[3]}, 0, kCompanion},
    };

    for (const PassCase& c : cases) {
        Program p = buildPass(c.fs);
        ASSERT_TRUE(p.ok()) << c.what;
        // render is not handed the program, so it has to be current before the draw.
        useProgram(p);
        // Starts again at 0 for each row; the kPhysFS rows go up to unit 4.
        int unit = 0;
        // Inputs of the render's size: passes at the size of their inputs
        // read them texel by texel.
        for (const auto& [name, value] : c.textures)
            bindTexture(p.id, name, unit++, texture(4, 4, repeated(value, 4, 4)));
        for (const Uniform& u : c.uniforms) {
            if (u.components == 1)
                setFloat(p.id, u.name, u.x);
            else
                setVec2(p.id, u.name, u.x, u.y);
        }
        const std::vector<float> out = render(4, 4, c.output);
        // Neighbourhood taps can fall outside the texture at the corner but less easily at the
        // inner texel. On a solid input both must agree, so edge handling that brings in another
        // colour shows up here.
        EXPECT_TRUE(near4(texelAt(out, 4, 0, 0), c.expected, c.tol)) << c.what << " (corner)";
        EXPECT_TRUE(near4(texelAt(out, 4, 2, 1), c.expected, c.tol)) << c.what << " (inside)";
    }
    // The edge case really reaches the limit, so the clamp was exercised.
    EXPECT_FLOAT_EQ(pe.D[0], 0.08f);
}

// A picture that changes from texel to texel both ways, alpha included
// (some texels almost transparent, so both colour branches run).
std::vector<float> varied(int w, int h, int seed)
{
    std::vector<float> texels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The seed adds multiples of 5 and so leaves k % 5 alone: the faint texels are those
            // with x and y equal modulo 5, at the same places for every seed, while the other
            // remainders shift.
            const int k = x * 7 + y * 13 + seed * 5;
            const float a = (k % 5 == 0) ? 0.01f : 0.2f + 0.15f * static_cast<float>(k % 6);
            // Each colour is alpha times a factor from 0 to 1, which keeps the texel valid as
            // premultiplied colour. For x = 1, y = 0, seed = 1, k is 12: alpha 0.2, red 0.2 * 1 /
            // 10 = 0.02, green 0.2 * 5 / 6 = 0.167, blue 0.
            texels.insert(texels.end(), {a * static_cast<float>(k % 11) / 10.0f,
                                         a * static_cast<float>(k % 7) / 6.0f,
                                         a * static_cast<float>(k % 3) / 2.0f, a});
        }
    return texels;
}

// The stabilisation reads an input of its own size texel by texel: the same
// result as the bilinear read of the scaled build, which lands on that texel.
TEST_F(PassShader, StabilisationOfAnInputOfItsSizeReadsItTexelByTexel)
{
    // Sides that are odd and unequal make a mix-up of width and height change the result.
    constexpr int w = 13, h = 7;
    const GLuint input = texture(w, h, varied(w, h, 1), GL_LINEAR);
    const GLuint previous = texture(w, h, varied(w, h, 2), GL_LINEAR);
    std::vector<float> results[2];
    const char* builds[2] = {kStabFS, kStabScaledFS};
    for (int b = 0; b < 2; ++b) {
        Program p = buildPass(builds[b]);
        // Has to stop the test: with one result left empty, the comparison below would index past
        // its end.
        ASSERT_TRUE(p.ok()) << p.log;
        useProgram(p);
        bindTexture(p.id, "inputTexture", 0, input);
        bindTexture(p.id, "prevTex", 1, previous);
        setFloat(p.id, "amin", 0.28f);
        setFloat(p.id, "warm", 1.0f);
        results[b] = render(w, h);
    }
    float largest = 0.0f;
    for (size_t i = 0; i < results[0].size(); ++i)
        largest = std::max(largest, std::fabs(results[0][i] - results[1][i]));
    // Not zero, because a bilinear read at a texel centre still goes through coordinate and weight
    // arithmetic.
    EXPECT_LE(largest, 1e-5f);
}

// The motion history on a picture that moved in places, against the count
// of changed neighbours with the edges held, and the spread history.
TEST_F(PassShader, MotionHistoryCountsChangedNeighboursWithTheEdgesHeld)
{
    constexpr int w = 9, h = 6;
    const float thr = 0.074f, decay = 0.9f;
    std::vector<float> cur, prev, hist;
    // Changed texels lie on diagonals (x and y equal modulo 4) plus the whole last column. In the
    // interior away from that column, a 3 x 3 block holds 3 of them when centred on a diagonal and
    // 2 otherwise, one on each side of the lower bound 2.5. On the last column the held edge
    // counts that column twice, so at least 6 are changed.
    auto changed = [](int x, int y) { return (x * 3 + y * 5) % 4 == 0 || x == w - 1; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float g = 0.1f * static_cast<float>((x + y) % 5);
            const float moved = changed(x, y) ? 0.3f : 0.02f;  // well above or below thr in luma
            cur.insert(cur.end(), {g + moved, g + moved, g + moved, 1.0f});
            prev.insert(prev.end(), {g, g, g, 1.0f});
            // Only red carries history, so motion expected in green has to come from the current
            // frame.
            hist.insert(hist.end(), {0.05f * static_cast<float>((x * 2 + y) % 9), 0, 0, 1});
        }
    Program p = buildPass(kHistFS);
    ASSERT_TRUE(p.ok()) << p.log;
    useProgram(p);
    bindTexture(p.id, "curTex", 0, texture(w, h, cur, GL_LINEAR));
    bindTexture(p.id, "prevTex", 1, texture(w, h, prev, GL_LINEAR));
    bindTexture(p.id, "histTex", 2, texture(w, h, hist, GL_LINEAR));
    setFloat(p.id, "thr", thr);
    setFloat(p.id, "decay", decay);
    setFloat(p.id, "warm", 1.0f);
    const std::vector<float> out = render(w, h);

    // Repeats the border texel, as clamp-to-edge does: with n = 9, -1 becomes 0 and 10 becomes 8.
    auto held = [](int v, int n) { return std::clamp(v, 0, n - 1); };
    auto histAt = [&](int x, int y) { return hist[static_cast<size_t>((held(y, h) * w + held(x, w)) * 4)]; };
    int moving = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int n = 0;
            // The centre counts too, and a border texel counts once for each tap held onto it.
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    n += changed(held(x + i, w), held(y + j, h)) ? 1 : 0;
            // Two changed texels give 0, three give 0.104, and five or more give 1.
            const double raw = smoothRef(2.5, 5.0, n);
            // The weights add up to 1, so spreading keeps an even history at its level and only
            // decay lowers it. The taps lie two texels away, not one.
            const double hb = 0.5 * histAt(x, y) +
                              0.125 * (histAt(x + 2, y) + histAt(x - 2, y) + histAt(x, y + 2) + histAt(x, y - 2));
            // Fresh motion replaces the faded trail only where it is larger; green holds this
            // frame's motion without the trail.
            const Vec4 expected = {float(std::max(raw, hb * decay)), float(raw), 0, 1};
            EXPECT_TRUE(near4(texelAt(out, w, x, y), expected, 1e-5f)) << "texel " << x << "," << y;
            moving += raw > 0.0 ? 1 : 0;
        }
    // Both sides of the threshold are in the picture.
    EXPECT_GT(moving, 0);
    EXPECT_LT(moving, w * h);
}

}  // namespace
}  // namespace glsltest
