#pragma once
// Small pieces every framework pass uses to bind its inputs and clear its
// targets. Texture units of the main pass are fixed numbers; the stages that
// feed the main pass bind their own inputs on the same units.

#include <array>
#include <initializer_list>

#include <GL/glew.h>

#include "ffglex/RenderTarget.h"
#include "ffglex/ScopedBindings.h"
#include "ffglex/ShaderProgram.h"

namespace fx {

enum MainPassUnit : GLuint {
    kUnitInput = 0,
    kUnitMaskField = 1,
    // Read by the main pass's vertex shader only; the physics pass binds and
    // unbinds this unit on every frame before it.
    kUnitBlockMarks = 2,
    kUnitMotionField = 3,
    kUnitPreTex = 4,
    kUnitPhysField = 5,
    kUnitRevealField = 6,
    kUnitStateTex = 8,
    kUnitEchoFirst = 9,  // echoTex0 .. echoTex3 on 9 .. 12
    kUnitInertiaField = 15,
};

inline void bindTextureOnUnit(GLuint unit, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Unbinds the 2D textures of the units and leaves unit 0 active.
inline void unbindUnits(std::initializer_list<GLuint> units)
{
    for (GLuint unit : units)
        bindTextureOnUnit(unit, 0);
    glActiveTexture(GL_TEXTURE0);
}

// Clears a target to transparent black; its viewport stays set.
inline void clearTarget(const ffglex::RenderTarget& target)
{
    ffglex::ScopedFramebufferBinding binding(target.framebufferId());
    target.setViewport();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// What the debris composite changes of the host's blending, colour masks
// and logic op while it draws into its own targets, read when the scope
// begins and handed back when it ends, so that the final draw onto the
// host's framebuffer, and the host after the frame, see the host's own state
// as on the other routes: the colour masks of the composite's four draw
// buffers, the blending of the first two (the only ones it blends into), the
// logic op.
class ScopedCompositeState {
public:
    static constexpr GLuint kMaskedBuffers = 4;
    static constexpr GLuint kBlendedBuffers = 2;

    ScopedCompositeState()
    {
        logicOp = glIsEnabled(GL_COLOR_LOGIC_OP);
        glGetIntegerv(GL_LOGIC_OP_MODE, &logicOpMode);
        for (GLuint i = 0; i < kMaskedBuffers; ++i)
            glGetBooleani_v(GL_COLOR_WRITEMASK, i, masks[i].data());
        for (GLuint i = 0; i < kBlendedBuffers; ++i) {
            Blend& b = blends[i];
            b.enabled = glIsEnabledi(GL_BLEND, i);
            glGetIntegeri_v(GL_BLEND_SRC_RGB, i, &b.srcRgb);
            glGetIntegeri_v(GL_BLEND_DST_RGB, i, &b.dstRgb);
            glGetIntegeri_v(GL_BLEND_SRC_ALPHA, i, &b.srcAlpha);
            glGetIntegeri_v(GL_BLEND_DST_ALPHA, i, &b.dstAlpha);
            glGetIntegeri_v(GL_BLEND_EQUATION_RGB, i, &b.equationRgb);
            glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, i, &b.equationAlpha);
        }
    }
    ~ScopedCompositeState()
    {
        for (GLuint i = 0; i < kBlendedBuffers; ++i) {
            const Blend& b = blends[i];
            if (b.enabled)
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
            glBlendEquationSeparatei(i, static_cast<GLenum>(b.equationRgb), static_cast<GLenum>(b.equationAlpha));
            glBlendFuncSeparatei(i, static_cast<GLenum>(b.srcRgb), static_cast<GLenum>(b.dstRgb),
                                 static_cast<GLenum>(b.srcAlpha), static_cast<GLenum>(b.dstAlpha));
        }
        for (GLuint i = 0; i < kMaskedBuffers; ++i)
            glColorMaski(i, masks[i][0], masks[i][1], masks[i][2], masks[i][3]);
        glLogicOp(static_cast<GLenum>(logicOpMode));
        if (logicOp)
            glEnable(GL_COLOR_LOGIC_OP);
        else
            glDisable(GL_COLOR_LOGIC_OP);
    }
    ScopedCompositeState(const ScopedCompositeState&) = delete;
    ScopedCompositeState& operator=(const ScopedCompositeState&) = delete;

    // Whether the host's state leaves a colour drawn onto its first draw
    // buffer as it is: no blending, every channel written, no logic op.
    bool writesFirstBufferAsIs() const
    {
        return !logicOp && !blends[0].enabled && masks[0][0] && masks[0][1] && masks[0][2] && masks[0][3];
    }

    // Every channel of the composite's draw buffers written.
    static void writeAllChannels()
    {
        for (GLuint i = 0; i < kMaskedBuffers; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

private:
    struct Blend {
        GLboolean enabled = GL_FALSE;
        GLint srcRgb = GL_ONE, dstRgb = GL_ZERO, srcAlpha = GL_ONE, dstAlpha = GL_ZERO;
        GLint equationRgb = GL_FUNC_ADD, equationAlpha = GL_FUNC_ADD;
    };
    GLboolean logicOp = GL_FALSE;
    GLint logicOpMode = GL_COPY;
    std::array<std::array<GLboolean, 4>, kMaskedBuffers> masks{};
    std::array<Blend, kBlendedBuffers> blends{};
};

// Blending of the debris composite's layers for the length of a scope: the
// first output (a front or back layer) takes premultiplied colour over what
// it holds; the second (that layer's glow) adds up its colour and keeps the
// largest alpha (the floor shadow, in the glow behind). Only those two draw
// buffers are touched; the scope ends with their blending off and the
// default functions.
class ScopedLayerBlending {
public:
    ScopedLayerBlending()
    {
        glEnablei(GL_BLEND, 0);
        glEnablei(GL_BLEND, 1);
        glBlendEquationi(0, GL_FUNC_ADD);
        glBlendFunci(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquationSeparatei(1, GL_FUNC_ADD, GL_MAX);
        glBlendFunci(1, GL_ONE, GL_ONE);
    }
    ~ScopedLayerBlending()
    {
        for (GLuint i = 0; i < 2; ++i) {
            glDisablei(GL_BLEND, i);
            glBlendEquationi(i, GL_FUNC_ADD);
            glBlendFunci(i, GL_ONE, GL_ZERO);
        }
    }
    ScopedLayerBlending(const ScopedLayerBlending&) = delete;
    ScopedLayerBlending& operator=(const ScopedLayerBlending&) = delete;
};

// One draw of a framework pass. Binds the target (the frame's host bindings
// come back at the end of the scope, without asking GL what they were), sets
// the viewport to the target's size and makes the program current; input()
// binds a texture on a unit and points the sampler at it through a resolved
// location. The end of the scope unbinds every input, leaves unit 0 active
// and no program current.
class PassScope {
public:
    PassScope(GLuint framebuffer, GLuint hostDraw, GLuint hostRead, GLsizei width, GLsizei height, GLuint program)
        : framebufferBinding(framebuffer, hostDraw, hostRead)
    {
        glViewport(0, 0, width, height);
        glUseProgram(program);
    }
    ~PassScope()
    {
        for (size_t i = 0; i < count; ++i)
            bindTextureOnUnit(units[i], 0);
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

    void input(GLint samplerLocation, GLuint unit, GLuint texture)
    {
        bind(unit, texture);
        glUniform1i(samplerLocation, static_cast<GLint>(unit));
    }
    // Binds a texture that the scope unbinds at its end; a second program
    // of the pass points its sampler at the unit itself.
    void bind(GLuint unit, GLuint texture)
    {
        bindTextureOnUnit(unit, texture);
        if (count < units.size())
            units[count++] = unit;
    }

private:
    ffglex::ScopedFramebufferBinding framebufferBinding;
    std::array<GLuint, 8> units{};
    size_t count = 0;
};

}  // namespace fx
