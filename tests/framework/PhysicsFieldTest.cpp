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
constexpr const char kDirectWindowGlsl[] = R"GLSL(    // The soft mask lightly mixed with luma: the signal the flow tracks
#define sig(p) (texture(fieldTex, (p)).g * 0.75 + texture(fieldTex, (p)).a * 0.25)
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
)GLSL";
constexpr auto kPhysDirectFS =
    fx::glsl::joinText(fx::glsl::kPhysOpenGlsl, kDirectWindowGlsl, fx::glsl::kPhysSolveGlsl);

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
    ASSERT_TRUE(direct.compile(fx::glsl::kQuadVS, kPhysDirectFS.data()));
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
