// The body physics reads, for every sample of its flow window, the gradient
// and change of the soft signal from a texture made once per frame instead
// of taking them from the field itself, and the velocity and mask of its
// neighbours from one copy of both. The window's values are the same linear
// combinations of the field's texels, so the fields may differ only by float
// rounding: checked here on the state of a real sequence, each step from the
// same inputs as the pipeline's own, within a stated tolerance. The blurs of
// the mask field are held to the bilinear taps they replaced in the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "debris/DebrisTestSupport.h"
#include "ffglex/MultiTargetFramebuffer.h"
#include "ffglex/RenderTarget.h"
#include "ffglex/ScreenQuad.h"
#include "ffglex/ShaderProgram.h"
#include "framework/glsl/FieldPassGlsl.h"

namespace {

using namespace debris_test;

// The physics as first written: every sample of the window takes its
// gradient and change from the field and the previous companion directly,
// and every neighbour its velocity and mask from the state and the field.
constexpr const char kDirectWindowGlsl[] = R"GLSL(    // The previous body velocity and the small mask blur, each from its texture
#define RING(q) vec3(texture(physTex, (q)).rg, texture(fieldTex, (q)).g)
    // The soft mask lightly mixed with luma: the signal the flow tracks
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
    using FXBase::maskRaw;
    using FXBase::maskWarmup;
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

// Draws `program` into `framebuffer` (w x h) with `inputs` on units 0, 1, ...
// and the uniforms that `setUniforms` sets while the program is in use.
template <class SetUniforms>
void drawPass(ffglex::ShaderProgram& program, GLuint framebuffer, GLuint w, GLuint h, ffglex::ScreenQuad& quad,
              std::initializer_list<std::pair<const char*, GLuint>> inputs, SetUniforms setUniforms)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glUseProgram(program.programId());
    GLuint unit = 0;
    for (const auto& [name, texture] : inputs) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        program.setUniformInt(name, static_cast<int>(unit));
        ++unit;
    }
    setUniforms(program);
    quad.draw();
    while (unit > 0) {
        glActiveTexture(GL_TEXTURE0 + --unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A subject that the frame cuts on its left and bottom edges and that moves
// up and to the right, so that the field changes across both borders.
hostkit::Image subjectAcrossTheEdges(int width, int height, float shift)
{
    hostkit::Image image = movingSubject(width, height, 0.0f);
    const float cx = 0.1f * width + shift, cy = 0.15f * height + 0.5f * shift;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = (x + 0.5f - cx) / (0.3f * width), dy = (y + 0.5f - cy) / (0.45f * height);
            image.pixel(x, y)[3] = dx * dx + dy * dy < 1.0f ? 255 : 0;
        }
    return image;
}

struct SubjectCase {
    const char* name;
    hostkit::Image (*picture)(int width, int height, float shift);
};

std::ostream& operator<<(std::ostream& out, const SubjectCase& c) { return out << c.name; }

class PhysicsFields : public ::testing::TestWithParam<SubjectCase> {};

INSTANTIATE_TEST_SUITE_P(Subjects, PhysicsFields,
                         ::testing::Values(SubjectCase{"InsideTheFrame", movingSubject},
                                           SubjectCase{"AcrossTheEdges", subjectAcrossTheEdges}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PhysicsFields, PrecomputedFlowInputsGiveTheFieldsOfTheDirectFlow)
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
        ASSERT_EQ(rig.frame(GetParam().picture(kW, kH, 2.5f * frame)), FF_SUCCESS);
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
        drawPass(direct, outputs.framebufferId(), w, h, quad,
                 {{"fieldTex", fx.maskField[fx.maskFieldIndex].textureId()},
                  {"physTex", fx.physTex[previous].textureId()},
                  {"physVTex", fx.physVTex[previous].textureId()}},
                 [&](ffglex::ShaderProgram& p) {
                     p.setUniform("fieldTexel", 1.0f / 480.0f, 1.0f / static_cast<float>(h));
                     p.setUniform("dt", fx.frameDt);
                     p.setUniform("warm", 1.0f);
                     p.setUniform("inertia", 1.0f);
                 });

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

// The blurs as first written: each tap a bilinear read at its offset from
// the texel centre, one program for both directions, and the temporal
// smoothing as a pass of its own over the stored blur.
constexpr const char kBilinearBlurFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;
    float ss = 0.0;
    float sw = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        ss += (horizontal ? t.r : t.g) * w;
        sw += w;
    }
    float ls = 0.0;
    float lw = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(i) * 3.0);
        ls += (horizontal ? t.r : t.b) * w;
        lw += w;
    }
    fragColor = vec4(c.r, ss / sw, ls / lw, c.a);
}
)GLSL";

constexpr const char kSeparateSmoothFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
)GLSL";

// The blurs read every tap as the texel at its centre instead of through the
// bilinear filter, and the vertical pass smooths over time without storing
// the blur first. The mask field of each step, from the same raw mask and
// the same previous field, stays within a stated tolerance of the blurs and
// smoothing as first written.
TEST(MaskFields, BlursThatReadTexelsGiveTheFieldsOfTheBilinearBlurs)
{
    ASSERT_TRUE(glReady());
    constexpr int kW = 192, kH = 108;
    Rig<FieldProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);

    ffglex::ShaderProgram blur, smooth;
    ASSERT_TRUE(blur.compile(fx::glsl::kQuadVS, kBilinearBlurFS));
    ASSERT_TRUE(smooth.compile(fx::glsl::kQuadVS, kSeparateSmoothFS));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.initialise());

    // Tolerance: the mask, its blurs and the luma lie in 0..1 and are stored
    // as half floats, whose step just below 1 is 2^-11 (4.9e-4). A bilinear
    // read a hair off the texel centre, and the blur kept as a float where it
    // was stored as a half, move a value by about that step; 2e-3 is four of
    // them, far below a wrong weight or a tap in the wrong place (a kernel
    // shifted by one texel moves the edges of this subject by 0.05 or more).
    constexpr float kTolerance = 2e-3f;
    float worst[4] = {};
    int compared = 0;
    for (int frame = 0; frame < 16; ++frame) {
        // The smoothing of this frame follows at least at 1 - (0.9 x
        // "Edge_Smooth")^(60 x the previous frame step), "Edge_Smooth" 0.8.
        const float amin = 1.0f - static_cast<float>(std::pow(0.72, 60.0 * rig.fx.frameDt));
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 2.5f * frame)), FF_SUCCESS);
        FieldProbe& fx = rig.fx;
        const int newest = fx.maskFieldIndex, previous = newest ^ 1;
        const GLuint w = 480, h = static_cast<GLuint>(fx.fieldHeight);
        const bool warm = fx.maskWarmup == 0 && frame > 2;
        if (!warm)
            continue;

        ffglex::RenderTarget across, down, want;
        ASSERT_TRUE(across.create(w, h, GL_RGBA16F));
        ASSERT_TRUE(down.create(w, h, GL_RGBA16F));
        ASSERT_TRUE(want.create(w, h, GL_RGBA16F));
        drawPass(blur, across.framebufferId(), w, h, quad, {{"src", fx.maskRaw.textureId()}},
                 [&](ffglex::ShaderProgram& p) {
                     p.setUniform("dir", 1.0f / 480.0f, 0.0f);
                     p.setUniform("passIndex", 0.0f);
                 });
        drawPass(blur, down.framebufferId(), w, h, quad, {{"src", across.textureId()}}, [&](ffglex::ShaderProgram& p) {
            p.setUniform("dir", 0.0f, 1.0f / static_cast<float>(h));
            p.setUniform("passIndex", 1.0f);
        });
        drawPass(smooth, want.framebufferId(), w, h, quad,
                 {{"curTex", down.textureId()}, {"prevTex", fx.maskField[previous].textureId()}},
                 [&](ffglex::ShaderProgram& p) {
                     p.setUniform("amin", amin);
                     p.setUniform("warm", 1.0f);
                 });

        const std::vector<float> expected = readFloatTexture(want.textureId(), int(w), int(h));
        const std::vector<float> got = readFloatTexture(fx.maskField[newest].textureId(), int(w), int(h));
        for (size_t i = 0; i < got.size(); ++i)
            worst[i % 4] = std::max(worst[i % 4], std::fabs(got[i] - expected[i]));
        across.release();
        down.release();
        want.release();
        ++compared;
    }
    blur.release();
    smooth.release();
    quad.release();
    std::printf("largest differences over %d steps: mask %g, small blur %g, wide blur %g, luma %g\n", compared,
                worst[0], worst[1], worst[2], worst[3]);
    EXPECT_GE(compared, 10);
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(worst[c], kTolerance) << "channel " << c;
}

}  // namespace
