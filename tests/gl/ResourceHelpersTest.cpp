// The GL resource helpers: the screen quad's coverage and orientation, what
// each scoped binding restores, and the render target's create and release.

#include "gl/GlTestSupport.h"

#include <array>

#include "ffglex/RenderTarget.h"
#include "ffglex/ScopedBindings.h"
#include "ffglex/ScreenQuad.h"
#include "ffglex/ShaderProgram.h"

namespace {

using gltest::getInteger;
using gltest::getName;

// Runs the quad, the scoped bindings and the render target against a live GL context and judges
// them by the state and pixels GL reports back. The fixture's context member is built before each
// test body and destroyed after it, so a test releases its GL objects while that context still
// exists. Checks on bindings first put GL into a state that differs from both zero and the
// helper's own binding, so restoring, resetting and doing nothing give different readings.
class ResourceHelpersTest : public ::testing::Test {
protected:
    gltest::CurrentContext gl;
};

// Two framebuffers the host has bound: `draw` for drawing, `read` for reading.
struct HostBindings {
    // Ten distinct names let a test take another one, such as names[2], that equals neither host
    // binding.
    std::array<GLuint, 10> names{};
    GLuint draw = 0;
    GLuint read = 0;

    HostBindings()
    {
        glGenFramebuffers(static_cast<GLsizei>(names.size()), names.data());
        draw = names[6];
        read = names[8];
        // The two targets are bound separately because GL_FRAMEBUFFER would set both to the same
        // object. The first bind also turns a generated name into a real framebuffer object.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    }
    ~HostBindings()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(static_cast<GLsizei>(names.size()), names.data());
    }
    void expectBound() const
    {
        // Draw and read are compared on their own, so a helper that saves one and restores it to
        // both targets fails here.
        EXPECT_EQ(getName(GL_DRAW_FRAMEBUFFER_BINDING), draw);
        EXPECT_EQ(getName(GL_READ_FRAMEBUFFER_BINDING), read);
    }
};

TEST_F(ResourceHelpersTest, QuadCoversEveryPixelWithUVUpAtTheTop)
{
    // With odd sizes one pixel centre lies exactly in the middle, (18 + 0.5) / 37 = 0.5 and (11 +
    // 0.5) / 23 = 0.5, where a seam between two triangles would cross.
    constexpr int kWidth = 37, kHeight = 23;  // odd on purpose
    ffglex::RenderTarget target;
    // Float storage is needed for the 1e-4 tolerance below; an 8-bit channel moves in steps of
    // 1/255, about 0.004.
    ASSERT_TRUE(target.create(kWidth, kHeight, GL_RGBA32F));
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.compile(gltest::kQuadVertexText, gltest::kUVFragmentText));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.initialise());

    glBindFramebuffer(GL_FRAMEBUFFER, target.framebufferId());
    target.setViewport();
    // Alpha starts at 0, so a pixel the quad misses cannot pass for a drawn one, which has alpha
    // 1.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program.programId());
    program.setUniform("tint", 1.0f, 1.0f, 1.0f, 1.0f);
    quad.draw();
    glUseProgram(0);
    // The draw must leave no vertex array bound, or later host code could change it unawares.
    EXPECT_EQ(getInteger(GL_VERTEX_ARRAY_BINDING), 0);

    const auto pixels = gltest::readPixels(target.framebufferId(), 0, 0, kWidth, kHeight);
    int uncovered = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // GL returns rows from the bottom up, so row y starts at y * 37. The cast widens the
            // index before the multiplication.
            const gltest::Rgba& p = pixels[static_cast<size_t>(y) * kWidth + x];
            uncovered += p.a != 1.0f;
            // Pixel centres interpolate the corner coordinates linearly.
            ASSERT_NEAR(p.r, (x + 0.5f) / kWidth, 1e-4f) << x << "," << y;
            ASSERT_NEAR(p.g, (y + 0.5f) / kHeight, 1e-4f) << x << "," << y;
        }
    }
    EXPECT_EQ(uncovered, 0);
    // Row 22 is the top one and starts at index 22 * 37 = 814. Its first pixel centre is half a
    // pixel from the corner (0, 1), inside the one-pixel tolerance.
    const gltest::Rgba& topLeft = pixels[static_cast<size_t>(kHeight - 1) * kWidth];
    EXPECT_NEAR(topLeft.r, 0.0f, 1.0f / kWidth);
    EXPECT_NEAR(topLeft.g, 1.0f, 1.0f / kHeight);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    quad.release();
    program.release();
    target.release();
}

TEST_F(ResourceHelpersTest, QuadReleaseAndDrawWithoutObjectsDoNothing)
{
    ffglex::RenderTarget target;
    ASSERT_TRUE(target.create(4, 4, GL_RGBA32F));
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.compile(gltest::kQuadVertexText, gltest::kUVFragmentText));
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebufferId());
    target.setViewport();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // A working program, viewport and target are all in place, so a stray draw from an empty quad
    // would leave visible pixels. Without them the alpha check at the end would prove nothing.
    glUseProgram(program.programId());
    program.setUniform("tint", 1.0f, 1.0f, 1.0f, 1.0f);
    // GL keeps an error until it is read, so older ones are drained to tie the later check to the
    // quad calls.
    gltest::clearGLErrors();

    ffglex::ScreenQuad neverMade, released;
    ASSERT_TRUE(released.initialise());
    released.release();
    released.release();
    neverMade.release();
    EXPECT_FALSE(released.isReady());
    neverMade.draw();
    released.draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    for (const gltest::Rgba& p : gltest::readPixels(target.framebufferId(), 0, 0, 4, 4))
        EXPECT_EQ(p.a, 0.0f);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program.release();
    target.release();
}

TEST_F(ResourceHelpersTest, FramebufferScopeRestoresTheHostsDrawAndReadBindings)
{
    HostBindings host;
    const GLuint inner = host.names[2];
    {
        ffglex::ScopedFramebufferBinding scope(inner);
        EXPECT_EQ(getName(GL_DRAW_FRAMEBUFFER_BINDING), inner);
        EXPECT_EQ(getName(GL_READ_FRAMEBUFFER_BINDING), inner);
    }
    host.expectBound();

    // Ended early, the scope leaves later bindings alone at its end.
    {
        ffglex::ScopedFramebufferBinding scope(inner);
        scope.endScope();
        host.expectBound();
        // This bind comes after the early end. Were the destructor to restore again, the host's
        // names would replace it and the next two checks would fail.
        glBindFramebuffer(GL_FRAMEBUFFER, inner);
    }
    EXPECT_EQ(getName(GL_DRAW_FRAMEBUFFER_BINDING), inner);
    EXPECT_EQ(getName(GL_READ_FRAMEBUFFER_BINDING), inner);
}

TEST_F(ResourceHelpersTest, OtherScopesReturnToFixedDefaults)
{
    GLuint texture = 0, buffer = 0;
    glGenTextures(1, &texture);
    glGenBuffers(1, &buffer);
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.compile(gltest::kQuadVertexText, gltest::kUVFragmentText));

    // Unit 2 is active beforehand so that a return to unit 0 can be told from a restore of the
    // earlier unit.
    glActiveTexture(GL_TEXTURE2);
    {
        // The scopes end in reverse order: program, buffer, texture, then unit. The texture is
        // therefore unbound while unit 3 is still active.
        ffglex::ScopedTextureUnitActivation unit(3);
        EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
        ffglex::Scoped2DTextureBinding bound(texture);
        EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), texture);
        ffglex::ScopedVBOBinding vbo(buffer);
        EXPECT_EQ(getName(GL_ARRAY_BUFFER_BINDING), buffer);
        ffglex::ScopedProgramBinding current(program.programId());
        EXPECT_EQ(getName(GL_CURRENT_PROGRAM), program.programId());
    }
    EXPECT_EQ(getInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);  // not unit 2
    EXPECT_EQ(getName(GL_CURRENT_PROGRAM), 0u);
    EXPECT_EQ(getName(GL_ARRAY_BUFFER_BINDING), 0u);
    // GL reports the 2D binding of the active unit only, so unit 3 has to be selected again to
    // inspect it.
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), 0u);

    // A texture scope unbinds on the unit active when it ends.
    glActiveTexture(GL_TEXTURE1);
    {
        ffglex::Scoped2DTextureBinding bound(texture);
        glActiveTexture(GL_TEXTURE4);
        bound.endScope();
        EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), 0u);
        glActiveTexture(GL_TEXTURE1);
        // This is the telling check: unit 4 had no texture anyway, while unit 1 keeps its own
        // because the scope ended with unit 4 active.
        EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), texture);
    }
    EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), texture);  // ended scopes do nothing more

    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &texture);
    glDeleteBuffers(1, &buffer);
    program.release();
}

// Leaves the active unit with no 2D texture bound, so callers cannot count on an earlier binding.
GLint textureParameter(GLuint texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

GLint levelParameter(GLuint texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

TEST_F(ResourceHelpersTest, RenderTargetCreateGivesACompleteLinearClampedTarget)
{
    HostBindings host;
    GLuint previousTexture = 0;
    glGenTextures(1, &previousTexture);
    // A non-zero binding beforehand makes the zero found after create evidence that create
    // unbinds.
    glBindTexture(GL_TEXTURE_2D, previousTexture);

    ffglex::RenderTarget target;
    ASSERT_TRUE(target.create(480, 270, GL_RGBA8));
    host.expectBound();
    EXPECT_EQ(getName(GL_TEXTURE_BINDING_2D), 0u);  // left unbound, not restored

    const GLuint texture = target.textureId();
    ASSERT_NE(target.framebufferId(), 0u);
    ASSERT_NE(texture, 0u);
    const FFGLTextureStruct info = target.textureInfo();
    EXPECT_EQ(info.Width, 480u);
    EXPECT_EQ(info.Height, 270u);
    // Hardware size equals image size, so the picture fills the texture without padding.
    EXPECT_EQ(info.HardwareWidth, 480u);
    EXPECT_EQ(info.HardwareHeight, 270u);
    EXPECT_EQ(info.Handle, texture);

    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(levelParameter(texture, GL_TEXTURE_WIDTH), 480);
    EXPECT_EQ(levelParameter(texture, GL_TEXTURE_HEIGHT), 270);
    EXPECT_EQ(levelParameter(texture, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);

    glBindFramebuffer(GL_FRAMEBUFFER, target.framebufferId());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint attached = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(static_cast<GLuint>(attached), texture);

    target.release();
    glDeleteTextures(1, &previousTexture);
}

TEST_F(ResourceHelpersTest, RenderTargetCreateRefusesAnExistingTargetOrAZeroSize)
{
    HostBindings host;
    ffglex::RenderTarget target;
    ASSERT_TRUE(target.create(480, 270, GL_RGBA8));
    // Both names are saved because release sets the target's own ids to zero.
    const GLuint framebuffer = target.framebufferId(), texture = target.textureId();

    // Size and format both differ from the first call, so a refused create that overwrote any of
    // them would show.
    EXPECT_FALSE(target.create(64, 64, GL_RGBA32F));
    EXPECT_EQ(target.framebufferId(), framebuffer);
    EXPECT_EQ(target.textureId(), texture);
    EXPECT_EQ(target.getWidth(), 480u);
    EXPECT_EQ(target.getHeight(), 270u);
    EXPECT_EQ(target.getInternalFormat(), static_cast<GLenum>(GL_RGBA8));

    target.release();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(target.getInternalFormat(), static_cast<GLenum>(GL_RGBA8));  // kept

    host.expectBound();
    ffglex::RenderTarget empty;
    // One zero dimension is enough for refusal, and no object or size may remain from the attempt.
    EXPECT_FALSE(empty.create(0, 270, GL_RGBA8));
    EXPECT_EQ(empty.framebufferId(), 0u);
    EXPECT_EQ(empty.textureId(), 0u);
    EXPECT_EQ(empty.getWidth(), 0u);
    EXPECT_EQ(empty.getHeight(), 0u);
    EXPECT_FALSE(empty.isPresent());
    host.expectBound();

    gltest::clearGLErrors();
    empty.release();
    empty.release();
    target.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(target.framebufferId(), 0u);
    EXPECT_EQ(target.textureId(), 0u);
    host.expectBound();
}

}  // namespace
