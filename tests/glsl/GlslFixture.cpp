/*
 * Shares one headless context and one screen quad among a suite's tests, and collects the programs
 * and textures a test makes so that they can be released when it ends. A test builds a program,
 * calls useEffect or useProgram, overrides single uniforms or textures, renders into a temporary
 * target and compares texels with near4. The suite-wide objects are static and have an order:
 * context, GL loader, quad, and the reverse on the way down. A test that leaves a GL error pending
 * fails in TearDown, even if its comparisons passed.
 */
#include "GlslFixture.h"

#include "ffglqs/ShaderTexts.h"
#include "framework/glsl/FieldPassGlsl.h"
#include "platform/Platform.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace glsltest {

std::unique_ptr<hostkit::GLContext> GlslTest::context_;
std::unique_ptr<ScreenQuad> GlslTest::quad_;
std::string GlslTest::contextError_;

// A failure is kept as text instead of thrown on, so that SetUp can report it for each test;
// context_ stays null as the sign of it.
void GlslTest::SetUpTestSuite()
{
    try {
        context_ = std::make_unique<hostkit::GLContext>();
        context_->makeCurrent();
    } catch (const std::exception& e) {
        contextError_ = e.what();
        context_.reset();
        return;
    }
    if (!platform::startGLLoader()) {
        contextError_ = "GL loader failed";
        context_.reset();
        return;
    }
    glGetError(); // the loader may leave an error from probing extensions
    quad_ = std::make_unique<ScreenQuad>();
}

void GlslTest::TearDownTestSuite()
{
    // The quad's destructor makes GL calls, so it must run while the context still exists.
    quad_.reset();
    context_.reset();
}

void GlslTest::SetUp()
{
    ASSERT_TRUE(context_) << "headless GL context: " << contextError_;
}

void GlslTest::TearDown()
{
    // gtest runs TearDown even after a fatal failure in SetUp, and without a context no GL call
    // may be made.
    if (!context_)
        return;
    glUseProgram(0);
    for (Program& p : programs_)
        deleteProgram(p);
    if (!textures_.empty())
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

Program GlslTest::buildEffect(const std::string& effectText, Switches switches)
{
    Program p = buildProgram(ffglqs::kEffectVertexShader, assembleMainShader(effectText, switches));
    // This check is not fatal: a failed build returns a Program with id 0, so callers need their
    // own ASSERT before using it.
    EXPECT_TRUE(p.ok()) << p.log;
    programs_.push_back(p);
    return p;
}

Program GlslTest::buildPass(const char* fragmentText)
{
    Program p = buildProgram(fx::glsl::kQuadVS, fragmentText);
    EXPECT_TRUE(p.ok()) << p.log;
    programs_.push_back(p);
    return p;
}

void GlslTest::useProgram(const Program& program)
{
    current_ = program.id;
    glUseProgram(program.id);
}

// Call this first in a loop pass, since it overwrites uniforms and samplers set earlier. Each call
// also adds one more texture, released in TearDown.
void GlslTest::useEffect(const Program& program, int w, int h)
{
    useProgram(program);
    const GLuint id = program.id;
    setVec2(id, "maxUV", 1.0f, 1.0f);
    setVec2(id, "resolution", static_cast<float>(w), static_cast<float>(h));
    setVec2(id, "fieldTexel", 1.0f / 480.0f, 1.0f / 270.0f);
    setFloat(id, "time", 1.25f);
    setFloat(id, "Scope", 0.0f);
    setFloat(id, "Mask_Source", 0.0f);
    setFloat(id, "Luma_Key", 0.12f);
    setFloat(id, "Inertia", 0.0f);
    setFloat(id, "Studio_3D", 0.0f);
    setFloat(id, "Motion_Mode", 0.0f);
    setFloat(id, "Motion", 1.0f);
    setFloat(id, "fxInertiaPre", 0.0f);

    const GLuint clear = solid({0, 0, 0, 0});
    static const std::pair<const char*, int> kUnits[] = {
        {"inputTexture", 0}, {"maskField", 1}, {"motionField", 3}, {"preTex", 4},
        {"physField", 5},    {"revealField", 6}, {"stateTex", 8}, {"echoTex0", 9},
        {"echoTex1", 10},    {"echoTex2", 11},  {"echoTex3", 12}, {"inertiaField", 15},
    };
    for (const auto& [name, unit] : kUnits)
        bindTexture(id, name, unit, clear);
}

GLuint GlslTest::solid(const Vec4& rgba)
{
    textures_.push_back(makeSolidTexture(rgba));
    return textures_.back();
}

GLuint GlslTest::texture(int w, int h, const std::vector<float>& rgba, GLenum filter)
{
    textures_.push_back(makeTexture(w, h, rgba, filter));
    return textures_.back();
}

std::vector<float> GlslTest::render(int w, int h, int output)
{
    Target target = makeTarget(w, h);
    if (output == 0) {
        std::vector<float> pixels = drawAndRead(*quad_, target);
        deleteTarget(target);
        return pixels;
    }
    // Further attachments for the outputs before the one read.
    std::vector<GLuint> extra;
    std::vector<GLenum> buffers = {GL_COLOR_ATTACHMENT0};
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    for (int i = 1; i <= output; ++i) {
        extra.push_back(makeTexture(w, h, std::vector<float>(static_cast<size_t>(w * h * 4), 0.0f)));
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), GL_TEXTURE_2D,
                               extra.back(), 0);
        buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
    }
    // By default a framebuffer object draws to attachment 0 alone. For output 2 the list is
    // attachments 0, 1 and 2, so fragment output i lands in attachment i, and attachment 2 is read
    // back.
    glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    glViewport(0, 0, w, h);
    // No clear is needed on this path: the attachments were created with zeroed texels.
    quad_->draw();
    std::vector<float> pixels(static_cast<size_t>(w * h * 4));
    glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(output));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(static_cast<GLsizei>(extra.size()), extra.data());
    deleteTarget(target);
    return pixels;
}

::testing::AssertionResult near4(const Vec4& actual, const Vec4& expected, float tol)
{
    for (int i = 0; i < 4; ++i) {
        // Written as a negated <= because a comparison with NaN is false, which makes it count as
        // a mismatch.
        if (!(std::fabs(actual[i] - expected[i]) <= tol)) {
            std::ostringstream msg;
            msg.precision(9);
            msg << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                << actual[3] << "), expected (" << expected[0] << ", " << expected[1] << ", "
                << expected[2] << ", " << expected[3] << ") within " << tol;
            return ::testing::AssertionFailure() << msg.str();
        }
    }
    return ::testing::AssertionSuccess();
}

Vec4 texelAt(const std::vector<float>& pixels, int w, int x, int y)
{
    // For w = 4, texel (1, 1) starts at (1 * 4 + 1) * 4 = 20; x and y are not checked against the
    // size.
    const size_t i = static_cast<size_t>((y * w + x) * 4);
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

}  // namespace glsltest
