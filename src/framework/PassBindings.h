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

// Blending of the debris composite's layers for the length of a scope: the
// first output (a front or back layer) takes premultiplied colour over what
// it holds; the second (that layer's glow) adds up its colour and keeps the
// largest alpha (the floor shadow, in the glow behind). The scope ends with
// blending off and the default functions.
class ScopedLayerBlending {
public:
    ScopedLayerBlending()
    {
        glEnable(GL_BLEND);
        glBlendEquationi(0, GL_FUNC_ADD);
        glBlendFunci(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquationSeparatei(1, GL_FUNC_ADD, GL_MAX);
        glBlendFunci(1, GL_ONE, GL_ONE);
    }
    ~ScopedLayerBlending()
    {
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ZERO);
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
