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

TEST_F(PassShader, EveryPassBuildsWithTheQuadVertexShader)
{
    const std::pair<const char*, const char*> passes[] = {
        {"kStabFS", kStabFS},     {"kHistFS", kHistFS},     {"kMaskFS", kMaskFS},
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

double smoothRef(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

struct Uniform {
    const char* name;
    int components; // 1 or 2
    float x;
    float y = 0.0f;
};

struct PassCase {
    const char* what;
    const char* fs;
    std::vector<std::pair<const char*, Vec4>> textures; // solid, on units 0, 1, 2 ...
    std::vector<Uniform> uniforms;
    Vec4 expected;
    float tol;
    int output = 0;  // the fragment output that is checked (kPhysFS has two)
};

struct PhysResult {
    float sv[2], vel[2], D[2];
};

// The physics step on a constant field: no gradients, so no flow; the
// neighbours all carry the previous velocity.
PhysResult physOnFlatField(const Vec4& F, const Vec4& P, const Vec4& V, double dt, double inertia)
{
    PhysResult r{};
    const double inside = smoothRef(0.3, 0.7, F[1]);
    const double keep = std::exp(-dt * (4.0 + (1.5 - 4.0) * inside));
    const double k = 101.0, c = 2.0 * 0.35 * std::sqrt(k);
    for (int i = 0; i < 2; ++i) {
        const double vel = P[i] * keep;
        const double acc = std::clamp((vel - P[i]) / dt, -6.0, 6.0);
        const double sv = V[i] + (-k * P[2 + i] - c * V[i] - acc * 3.0 * inertia) * dt;
        r.vel[i] = float(vel);
        r.sv[i] = float(sv);
        r.D[i] = float(std::clamp(P[2 + i] + sv * dt, -0.08, 0.08));
    }
    return r;
}

TEST_F(PassShader, ConstantInputsGiveEachPassItsFormula)
{
    const Uniform fieldTexel = {"fieldTexel", 2, 1.0f / 480, 1.0f / 270};
    const Uniform maxUV = {"maxUV", 2, 1.0f, 1.0f};
    const Uniform texel = {"texel", 2, 1.0f / 64, 1.0f / 64};

    // field smoothing: per channel follow rate amin + smoothstep(0.06, 0.35, |c - p|)
    const Vec4 cur = {0.5f, 0.5f, 0.5f, 0.5f}, prev = {0.4f, 0.5f, 0.9f, 0.5f};
    Vec4 smoothed;
    for (int i = 0; i < 4; ++i) {
        const double a = std::clamp(0.28 + smoothRef(0.06, 0.35, std::fabs(cur[i] - prev[i])), 0.0, 1.0);
        smoothed[i] = float(prev[i] + (cur[i] - prev[i]) * a);
    }
    // stabilisation: alpha follows at amin when it changed by 0.1 or less
    const float stabA = 0.6f + (0.5f - 0.6f) * 0.28f;

    const Vec4 F = {1, 0.7f, 0.5f, 0.3f};
    const Vec4 P = {0.5f, -0.25f, 0.01f, -0.02f}, V = {0.2f, 0.1f, 0.7f, 0.3f};
    const Vec4 Pedge = {0.1f, 0, 0.08f, -0.08f}, Vedge = {5, -5, 0, 0};
    const Vec4 Vbefore = {0.2f, 0.1f, 0.5f, 0.3f};  // the soft signal was 0.45, now 0.6
    const double dt = 1.0 / 60;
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
         {texel, {"thr", 1, 0.074f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {0.45f, 0, 0, 1}, 1e-6f},
        {"history, luma changed", kHistFS,
         {{"curTex", {0.5f, 0.5f, 0.5f, 1}}, {"prevTex", {0.2f, 0.2f, 0.2f, 1}}, {"histTex", {0.5f, 0, 0, 1}}},
         {texel, {"thr", 1, 0.074f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {1, 1, 0, 1}, 0},
        {"history, alpha changed", kHistFS,
         {{"curTex", {0, 0, 0, 0.5f}}, {"prevTex", {0, 0, 0, 0.4f}}, {"histTex", {0, 0, 0, 1}}},
         {texel, {"thr", 1, 0.074f}, {"decay", 1, 0.9f}, {"warm", 1, 1}}, {1, 1, 0, 1}, 0},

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
        useProgram(p);
        int unit = 0;
        for (const auto& [name, value] : c.textures)
            bindTexture(p.id, name, unit++, solid(value));
        for (const Uniform& u : c.uniforms) {
            if (u.components == 1)
                setFloat(p.id, u.name, u.x);
            else
                setVec2(p.id, u.name, u.x, u.y);
        }
        const std::vector<float> out = render(4, 4, c.output);
        EXPECT_TRUE(near4(texelAt(out, 4, 0, 0), c.expected, c.tol)) << c.what << " (corner)";
        EXPECT_TRUE(near4(texelAt(out, 4, 2, 1), c.expected, c.tol)) << c.what << " (inside)";
    }
    // The edge case really reaches the limit, so the clamp was exercised.
    EXPECT_FLOAT_EQ(pe.D[0], 0.08f);
}

}  // namespace
}  // namespace glsltest
