// The built Lumeridge plug-in, driven through its exported entry point, hands
// the host's GL state back after a frame: the host's own draw and read
// framebuffers and viewport, no program, texture unit 0 active with nothing
// bound on it; on every output route, the host's blending, colour masks and
// logic op as the host set them (the final draw onto the host's framebuffer
// takes them too), and the host's textures on units the frame does not use.

#include <array>

#include <gtest/gtest.h>

#include "hostkit/GLApi.h"
#include "support/PluginHarness.h"

namespace {

using namespace testing_support;

GLint integer(GLenum name)
{
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST(LumeridgeHostState, FrameLeavesTheHostsBindingsAndDefaults)
{
    constexpr int kWidth = 96, kHeight = 54;
    HostFixture host(kWidth, kHeight);
    host.setInput(makeTestPicture(kWidth, kHeight));
    hostkit::HostFramebuffer hostRead;
    hostRead.create(16, 16);
    GLuint hostTexture = 0;
    glGenTextures(1, &hostTexture);

    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        host.target.bind();
        glViewport(0, 0, kWidth, kHeight);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.framebuffer());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, hostTexture);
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
        EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], kWidth);
        EXPECT_EQ(viewport[3], kHeight);
    }
    EXPECT_EQ(plugin().deinstantiate(instance), 0u);

    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &hostTexture);
    hostRead.release();
}

// What a host may have set of the state the plug-in's passes could touch:
// blending on the first two draw buffers, colour masks on the first four,
// the logic op's mode (and that it is off).
struct HostOutputState {
    std::array<GLint, 2> blendEnabled{};
    std::array<std::array<GLint, 6>, 2> blend{};  // src, dst rgb; src, dst alpha; equations rgb, alpha
    std::array<std::array<GLboolean, 4>, 4> masks{};
    GLint logicOpEnabled = -1;
    GLint logicOpMode = -1;

    static HostOutputState read()
    {
        static constexpr GLenum kBlendNames[] = {GL_BLEND_SRC_RGB,   GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,
                                                 GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
        HostOutputState state;
        for (GLuint i = 0; i < 2; ++i) {
            state.blendEnabled[i] = glIsEnabledi(GL_BLEND, i);
            for (size_t k = 0; k < 6; ++k)
                glGetIntegeri_v(kBlendNames[k], i, &state.blend[i][k]);
        }
        for (GLuint i = 0; i < 4; ++i)
            glGetBooleani_v(GL_COLOR_WRITEMASK, i, state.masks[i].data());
        state.logicOpEnabled = glIsEnabled(GL_COLOR_LOGIC_OP);
        state.logicOpMode = integer(GL_LOGIC_OP_MODE);
        return state;
    }
    bool operator==(const HostOutputState& other) const
    {
        return blendEnabled == other.blendEnabled && blend == other.blend && masks == other.masks &&
               logicOpEnabled == other.logicOpEnabled && logicOpMode == other.logicOpMode;
    }
};

void setHostOutputState()
{
    glEnablei(GL_BLEND, 0);
    glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
    glEnablei(GL_BLEND, 1);
    glBlendFuncSeparatei(1, GL_DST_COLOR, GL_ONE, GL_ZERO, GL_ONE);
    glBlendEquationSeparatei(1, GL_FUNC_REVERSE_SUBTRACT, GL_MIN);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);  // the host keeps its own alpha
    glColorMaski(1, GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColorMaski(2, GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    glColorMaski(3, GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE);
    glDisable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
}

void setDefaultOutputState()
{
    for (GLuint i = 0; i < 4; ++i) {
        glDisablei(GL_BLEND, i);
        glBlendFunci(i, GL_ONE, GL_ZERO);
        glBlendEquationi(i, GL_FUNC_ADD);
        glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glLogicOp(GL_COPY);
}

struct RouteCase {
    const char* name;
    float renderScale;  // "Render_Scale": 1 full size, 3 half size
    float material;  // "Material": 0 None (no debris), 7 Gas Fire (pieces with glow)
};

TEST(LumeridgeHostState, EveryRouteLeavesTheHostsBlendingMasksAndOtherUnits)
{
    static constexpr RouteCase kCases[] = {
        {"direct", 1.0f, 0.0f},
        {"half render scale", 3.0f, 0.0f},
        {"debris", 1.0f, 7.0f},
        {"debris at half render scale", 3.0f, 7.0f},
    };
    constexpr int kWidth = 96, kHeight = 54;
    HostFixture host(kWidth, kHeight);
    host.setInput(makeTestPicture(kWidth, kHeight));
    // Host textures on units that a frame at this size does not use on any
    // route (the large-output inertia unit), or on the routes without debris.
    GLuint hostTextures[2] = {};
    glGenTextures(2, hostTextures);
    const auto textureOn = [](GLenum unit) {
        glActiveTexture(unit);
        const GLint bound = integer(GL_TEXTURE_BINDING_2D);
        glActiveTexture(GL_TEXTURE0);
        return bound;
    };

    for (const RouteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const uintptr_t instance = host.instantiate();
        ASSERT_NE(instance, 0u);
        plugin().setParameterFloat(instance, plugin().parameterIndex("Render_Scale"), c.renderScale);
        plugin().setParameterFloat(instance, plugin().parameterIndex("Material"), c.material);
        plugin().setParameterFloat(instance, plugin().parameterIndex("Debris"), 1.0f);
        host.target.clear(0.2f, 0.4f, 0.6f, 0.5f);
        const uint8_t hostAlpha = host.readOutput().pixel(0, 0)[3];

        setHostOutputState();
        const HostOutputState hostState = HostOutputState::read();
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            glActiveTexture(GL_TEXTURE4);
            glBindTexture(GL_TEXTURE_2D, hostTextures[0]);
            glActiveTexture(GL_TEXTURE15);
            glBindTexture(GL_TEXTURE_2D, hostTextures[1]);
            glActiveTexture(GL_TEXTURE0);
            EXPECT_EQ(host.render(instance, 1.0 + frame / 30.0), 0u);
            EXPECT_TRUE(HostOutputState::read() == hostState);
            EXPECT_EQ(textureOn(GL_TEXTURE15), static_cast<GLint>(hostTextures[1]));
            if (c.material == 0.0f) {
                EXPECT_EQ(textureOn(GL_TEXTURE4), static_cast<GLint>(hostTextures[0]));
            }
        }
        setDefaultOutputState();

        // The final draw kept to the host's mask: its alpha is untouched.
        const hostkit::Image out = host.readOutput();
        int changed = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                changed += out.pixel(x, y)[3] != hostAlpha;
        EXPECT_EQ(changed, 0) << "pixels whose alpha the frame wrote through the host's colour mask";
        EXPECT_EQ(plugin().deinstantiate(instance), 0u);
    }
    for (GLenum unit : {GL_TEXTURE4, GL_TEXTURE15}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(2, hostTextures);
}

}  // namespace
