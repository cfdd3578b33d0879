// The built Lumeridge plug-in, driven through its exported entry point, hands
// the host's GL state back after a frame: the host's own draw and read
// framebuffers and viewport, no program, texture unit 0 active with nothing
// bound on it; on every output route, the host's blending, colour masks and
// logic op as the host set them (the final draw onto the host's framebuffer
// takes them too), and the host's textures on units the frame does not use.
// On the debris route the composite lands alike whether the host's state
// lets it copy the picture onto the host's framebuffer or it draws it.

#include <array>
#include <cstdlib>

#include <gtest/gtest.h>

#include "hostkit/GLApi.h"
#include "support/PluginHarness.h"
#include "support/TestPictures.h"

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

// FF_PROCESS_OPENGL with the host's input, onto its target, with whatever
// bindings and viewport the caller set (HostFixture::render sets its own).
uint32_t processWithBindingsAsSet(HostFixture& host, uintptr_t instance)
{
    hostkit::ffgl::FFGLTextureStruct texture = host.input.ffglTexture();
    hostkit::ffgl::FFGLTextureStruct* list[1] = {&texture};
    hostkit::ffgl::ProcessOpenGLStruct process{};
    process.numInputTextures = 1;
    process.inputTextures = list;
    process.HostFBO = host.target.framebuffer();
    return plugin().processOpenGL(instance, process);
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
        EXPECT_EQ(processWithBindingsAsSet(host, instance), 0u);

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

// The debris composite copies the effect's picture onto the host's
// framebuffer where the host's state takes it as it is, and draws it
// otherwise. Blending that gives the source as it is (one, zero) makes it
// draw: the frames must be the same, inside a viewport at the origin or away
// from it, and outside the viewport the host's framebuffer stays as it was.
TEST(LumeridgeHostState, DebrisCompositeLandsAlikeCopiedOrDrawn)
{
    // Both instances see the same clock (the Windows test runner sets it
    // for every case).
#ifndef _WIN32
    ASSERT_EQ(setenv("FX_DEMO_CLOCK", "1", 1), 0);
#endif
    constexpr int kWidth = 96, kHeight = 64;
    constexpr int kFrames = 8;
    static constexpr struct {
        const char* name;
        int x, y;                           // the viewport's origin
        int framebufferWidth, framebufferHeight;
    } kCases[] = {
        {"viewport over the framebuffer", 0, 0, kWidth, kHeight},
        {"viewport away from the origin", 11, 5, kWidth + 20, kHeight + 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HostFixture host(c.framebufferWidth, c.framebufferHeight);
        const auto instance = [&](float debris) {
            const uintptr_t id = plugin().instantiate(hostkit::ffgl::FFGLViewportStruct{
                static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y), kWidth, kHeight});
            plugin().setParameterFloat(id, plugin().parameterIndex("Material"), 2.0f);  // Fragment
            plugin().setParameterFloat(id, plugin().parameterIndex("Debris"), debris);
            return id;
        };
        const uintptr_t copied = instance(0.8f);
        const uintptr_t drawn = instance(0.8f);
        const uintptr_t without = instance(0.0f);
        ASSERT_NE(copied, 0u);
        ASSERT_NE(drawn, 0u);
        ASSERT_NE(without, 0u);
        const auto frame = [&](uintptr_t id, int n, bool blend) {
            host.target.clear(0.2f, 0.4f, 0.6f, 0.5f);
            glViewport(c.x, c.y, kWidth, kHeight);
            if (blend) {
                glEnablei(GL_BLEND, 0);
                glBlendFunci(0, GL_ONE, GL_ZERO);
            }
            plugin().setTime(id, 1.0 + n / 30.0);
            EXPECT_EQ(processWithBindingsAsSet(host, id), 0u);
            setDefaultOutputState();
            return host.readOutput();
        };
        hostkit::Image copiedOut, drawnOut, withoutOut;
        for (int n = 0; n < kFrames; ++n) {
            SCOPED_TRACE(n);
            host.setInput(movingSubject(kWidth, kHeight, 3.0f * n));
            copiedOut = frame(copied, n, false);
            drawnOut = frame(drawn, n, true);
            withoutOut = frame(without, n, false);
            ASSERT_EQ(copiedOut.pixels, drawnOut.pixels);
        }
        // The pieces show, and the host's own pixels outside the viewport
        // are untouched.
        EXPECT_NE(copiedOut.pixels, withoutOut.pixels);
        const uint8_t* corner = copiedOut.pixel(c.framebufferWidth - 1, c.framebufferHeight - 1);
        if (c.x > 0) {
            for (int y = 0; y < c.framebufferHeight; ++y) {
                for (int x = 0; x < c.framebufferWidth; ++x) {
                    if (x >= c.x && x < c.x + kWidth && y >= c.y && y < c.y + kHeight)
                        continue;
                    ASSERT_EQ(std::vector<uint8_t>(copiedOut.pixel(x, y), copiedOut.pixel(x, y) + 4),
                              std::vector<uint8_t>(corner, corner + 4))
                        << x << "," << y;
                }
            }
        }
        for (const uintptr_t id : {copied, drawn, without})
            EXPECT_EQ(plugin().deinstantiate(id), 0u);
    }
}

}  // namespace
