// The body physics reads, for every sample of its flow window, the gradient
// and change of the soft signal from a texture made once per frame instead
// of taking them from the field itself. Both are the same linear
// combinations of the field's texels, so the fields may differ only by float
// rounding: checked here on the state of a real sequence, each step from the
// same inputs as the pipeline's own, within a stated tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "debris/DebrisTestSupport.h"
#include "ffglex/MultiTargetFramebuffer.h"
#include "ffglex/RenderTarget.h"
#include "ffglex/ScreenQuad.h"
#include "ffglex/ShaderProgram.h"
#include "framework/glsl/FieldPassGlsl.h"

namespace {

using namespace debris_test;

// The physics as first written: every sample of the window takes its
// gradient and change from the field and the previous companion directly.
constexpr const char kPhysDirectFS[] = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 bodyOut;
uniform sampler2D fieldTex; // smoothed mask field of this frame
uniform sampler2D physTex;  // previous body velocity (rg), displacement (ba)
uniform sampler2D physVTex; // previous spring velocity (rg), reference signal (ba)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

// From the exponent bits, which no fast-math assumption can optimise away.
bool finite(vec4 v)
{
    return all(notEqual(floatBitsToUint(v) & uvec4(0x7f800000u), uvec4(0x7f800000u)));
}

// The soft mask lightly mixed with luma: the signal the flow tracks
float sig(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return f.g * 0.75 + f.a * 0.25;
}

void main()
{
    vec2 e = fieldTexel;
    float h = max(dt, 1e-4);
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Weighted least-squares flow
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            float gx = (sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x);
            float gy = (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y);
            vec4 pv = texture(physVTex, q);
            float t = (sig(q) - (pv.b * 0.75 + pv.a * 0.25)) / h;
            float w = exp(-float(i * i + j * j) * 0.25);
            Sxx += gx * gx * w;
            Sxy += gx * gy * w;
            Syy += gy * gy * w;
            Sxt += gx * t * w;
            Syt += gy * t * w;
        }
    }
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001; // Tikhonov regularisation
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn)); // keying and sensor noise is not motion

    float trust = smoothstep(20.0, 200.0, tr) * warm; // only where there is structure

    // Velocity of the neighbours; those inside the body count more
    vec2 nsum = vec2(0.0);
    float nw = 0.0;
    for (int k = 0; k < 8; ++k) {
        float ang = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(ang), sin(ang)) * e * 2.5;
        float wk = 0.3 + texture(fieldTex, q).g;
        nsum += texture(physTex, q).rg * wk;
        nw += wk;
    }
    vec2 nbr = nsum / nw;

    // The body keeps its velocity longer than empty space
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-h * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, trust * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / h, -6.0, 6.0);

    // Damped spring: natural frequency 1.6 Hz, damping ratio 0.35
    const float kSpring = 101.0;
    float cDamp = 2.0 * 0.35 * sqrt(kSpring);
    vec2 sv = Vp.rg + (-kSpring * Pp.ba - cDamp * Vp.rg - acc * 3.0 * inertia) * h;
    vec2 D = clamp(Pp.ba + sv * h, -0.08, 0.08);

    fragColor = vec4(sv * warm, F.g, F.a);
    bodyOut = vec4(vel, D * warm);

    // The state integrates itself, so a value that is not finite would stay
    // for good: such a texel is put at rest and starts again from there.
    if (!finite(fragColor) || !finite(bodyOut)) {
        fragColor = vec4(0.0, 0.0, finite(F) ? F.ga : vec2(0.0));
        bodyOut = vec4(0.0);
    }
}
)GLSL";

class FieldProbe : public Exposed<Orvo_Lumeridge> {
public:
    using FXBase::fieldHeight;
    using FXBase::frameDt;
    using FXBase::maskField;
    using FXBase::maskFieldIndex;
    using FXBase::physVTex;
    using FXBase::physWarmup;
};

// One unit in the last place of a half float of magnitude x (the state is
// stored as RGBA16F).
float halfUlp(float x)
{
    const float magnitude = std::fabs(x);
    if (magnitude < 6.103515625e-05f)  // subnormal halves
        return 5.9604644775390625e-08f;
    return std::ldexp(1.0f, std::ilogb(magnitude) - 10);
}

// Largest difference of the channels c0..c1 over all texels, in units in the
// last place of a half float at the field's own scale (its largest
// magnitude in those channels): rounding of a sum flips at most that step
// of the stored value.
float largestUlps(const std::vector<float>& a, const std::vector<float>& b, int c0, int c1)
{
    float scale = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int c = c0; c <= c1; ++c) {
            scale = std::max({scale, std::fabs(a[i + c]), std::fabs(b[i + c])});
            worst = std::max(worst, std::fabs(a[i + c] - b[i + c]));
        }
    return worst / halfUlp(scale);
}

TEST(PhysicsFields, PrecomputedFlowInputsGiveTheFieldsOfTheDirectFlow)
{
    ASSERT_TRUE(glReady());
    constexpr int kW = 192, kH = 108;
    Rig<FieldProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);

    ffglex::ShaderProgram direct;
    ASSERT_TRUE(direct.compile(fx::glsl::kQuadVS, kPhysDirectFS));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.initialise());

    // Tolerance: one unit in the last place of the stored half float at the
    // field's scale, the step that float rounding of the same sums can flip.
    // The companion's mask and luma are copied, so they must be equal.
    constexpr float kToleranceUlps = 1.0f;
    float worstVelocity = 0.0f, worstDisplacement = 0.0f, worstSpring = 0.0f;
    int compared = 0;
    for (int frame = 0; frame < 16; ++frame) {
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 2.5f * frame)), FF_SUCCESS);
        FieldProbe& fx = rig.fx;
        if (frame < 5 || fx.physWarmup != 0)
            continue;  // warming up: no flow yet
        const int newest = fx.physIndex, previous = newest ^ 1;
        const GLuint w = 480, h = static_cast<GLuint>(fx.fieldHeight);

        ffglex::RenderTarget companion, body;
        ffglex::MultiTargetFramebuffer outputs;
        ASSERT_TRUE(companion.create(w, h, GL_RGBA16F));
        ASSERT_TRUE(body.create(w, h, GL_RGBA16F));
        ASSERT_TRUE(outputs.create({companion.textureId(), body.textureId()}));
        glBindFramebuffer(GL_FRAMEBUFFER, outputs.framebufferId());
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glUseProgram(direct.programId());
        const std::pair<const char*, GLuint> inputs[] = {{"fieldTex", fx.maskField[fx.maskFieldIndex].textureId()},
                                                         {"physTex", fx.physTex[previous].textureId()},
                                                         {"physVTex", fx.physVTex[previous].textureId()}};
        for (GLuint unit = 0; unit < 3; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, inputs[unit].second);
            direct.setUniformInt(inputs[unit].first, static_cast<int>(unit));
        }
        direct.setUniform("fieldTexel", 1.0f / 480.0f, 1.0f / static_cast<float>(h));
        direct.setUniform("dt", fx.frameDt);
        direct.setUniform("warm", 1.0f);
        direct.setUniform("inertia", 1.0f);
        quad.draw();
        for (GLuint unit = 0; unit < 3; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        const std::vector<float> wantBody = readFloatTexture(body.textureId(), int(w), int(h));
        const std::vector<float> wantCompanion = readFloatTexture(companion.textureId(), int(w), int(h));
        const std::vector<float> gotBody = readFloatTexture(fx.physTex[newest].textureId(), int(w), int(h));
        const std::vector<float> gotCompanion = readFloatTexture(fx.physVTex[newest].textureId(), int(w), int(h));
        outputs.release();
        companion.release();
        body.release();

        worstVelocity = std::max(worstVelocity, largestUlps(gotBody, wantBody, 0, 1));
        worstDisplacement = std::max(worstDisplacement, largestUlps(gotBody, wantBody, 2, 3));
        worstSpring = std::max(worstSpring, largestUlps(gotCompanion, wantCompanion, 0, 1));
        EXPECT_EQ(largestUlps(gotCompanion, wantCompanion, 2, 3), 0.0f) << "frame " << frame;
        ++compared;
    }
    direct.release();
    quad.release();
    std::printf("largest differences over %d steps, in half-float units in the last place: body velocity %g, "
                "displacement %g, spring velocity %g\n",
                compared, worstVelocity, worstDisplacement, worstSpring);
    EXPECT_GE(compared, 8);
    EXPECT_LE(worstVelocity, kToleranceUlps);
    EXPECT_LE(worstDisplacement, kToleranceUlps);
    EXPECT_LE(worstSpring, kToleranceUlps);
}

}  // namespace
