// The built Lumeridge plug-in, driven through its exported entry point, hands
// the host's GL state back after a frame: the host's own draw and read
// framebuffers and viewport, no program, texture unit 0 active with nothing
// bound on it.

#include <gtest/gtest.h>

#include "hostkit/GLApi.h"
#include "support/PluginHarness.h"

namespace {

using namespace testing_support;

// Starts at -1, which none of the expected values equals, so a query that writes nothing fails the
// comparison instead of passing as 0.
GLint integer(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST(LumeridgeHostState, FrameLeavesTheHostsBindingsAndDefaults)
{
    constexpr int kWidth = 96, kHeight = 54;
    // Created first, since the GL calls that follow need a current context.
    HostFixture host(kWidth, kHeight);
    host.setInput(makeTestPicture(kWidth, kHeight));
    hostkit::HostFramebuffer hostRead;
    hostRead.create(16, 16);
    GLuint hostTexture = 0;
    glGenTextures(1, &hostTexture);

    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    // Repeated so that later frames are checked as well as the first; the host's state is set up
    // afresh each time.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        host.target.bind();
        glViewport(0, 0, kWidth, kHeight);
        // Comes after the target is bound, so that draw and read framebuffers differ and a frame
        // that restored one name to both would be noticed.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.framebuffer());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, hostTexture);
        // Leaves a unit active that is not the expected one, with a texture still bound on unit 0,
        // so neither check can pass by default.
        glActiveTexture(GL_TEXTURE2);

        ASSERT_EQ(plugin().setTime(instance, 1.0 + frame / 30.0), 0u);
        hostkit::ffgl::FFGLTextureStruct texture = host.input.ffglTexture();
        hostkit::ffgl::FFGLTextureStruct* list[1] = {&texture};
        hostkit::ffgl::ProcessOpenGLStruct process{};
        process.numInputTextures = 1;
        process.inputTextures = list;
        process.HostFBO = host.target.framebuffer();
        EXPECT_EQ(plugin().processOpenGL(instance, process), 0u);

        EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(host.target.framebuffer()));
        EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostRead.framebuffer()));
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        // Refers to unit 0, which the previous check has found active.
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], kWidth);
        EXPECT_EQ(viewport[3], kHeight);
    }
    // Released while the host fixture is still alive.
    EXPECT_EQ(plugin().deinstantiate(instance), 0u);

    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &hostTexture);
    hostRead.release();
}

}  // namespace
