#pragma once
// Test fixture for the GLSL texts: one headless GL context per test suite,
// programs built from the assembled main shader or from a pass text, and a
// float render target to read results from.

#include "GlHarness.h"
#include "ShaderAssembly.h"

#include "hostkit/GLContext.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace glsltest {

using Vec4 = std::array<float, 4>;

class GlslTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Main shader for an effect text (entry point fxMainTev), built with the
    // effect vertex shader. Fails the test with the driver log on error.
    Program buildEffect(const std::string& effectText, Switches switches = {});
    // An auxiliary pass: kQuadVS + the given fragment text.
    Program buildPass(const char* fragmentText);

    // Makes the main program current with a neutral frame: maxUV (1, 1),
    // resolution w x h, field texel 1/480 x 1/270, the framework parameters
    // at "everything off" (Scope full frame, alpha mask, key 0.12, no
    // inertia, no studio, no motion), and a transparent texture on every
    // sampler of the main pass.
    void useEffect(const Program& program, int w, int h);
    void useProgram(const Program& program);

    // A solid 1x1 texture owned by the fixture.
    GLuint solid(const Vec4& rgba);
    GLuint texture(int w, int h, const std::vector<float>& rgba, GLenum filter = GL_NEAREST);

    // Draws into a w x h float target and answers its texels. With output
    // above 0 the target has output + 1 colour attachments, one per
    // fragment output, and the texels are those of attachment `output`.
    std::vector<float> render(int w, int h, int output = 0);

    GLuint current() const { return current_; }

private:
    static std::unique_ptr<hostkit::GLContext> context_;
    static std::unique_ptr<ScreenQuad> quad_;
    static std::string contextError_;
    std::vector<GLuint> textures_;
    std::vector<Program> programs_;
    GLuint current_ = 0;
};

// |a - b| <= tol per component; NaN never matches.
::testing::AssertionResult near4(const Vec4& actual, const Vec4& expected, float tol);
Vec4 texelAt(const std::vector<float>& pixels, int w, int x, int y);

}  // namespace glsltest
