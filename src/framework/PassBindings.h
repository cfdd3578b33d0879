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

struct UnitInput {
    GLuint unit;
    const char* name;
    GLuint texture;
};

// Binds the inputs of one draw, each on its unit with its sampler set, and
// unbinds them when the scope ends, leaving unit 0 active. The list is
// copied: a braced list's array does not outlive the constructor call.
class ScopedUnitInputs {
public:
    ScopedUnitInputs(ffglex::ShaderProgram& program, std::initializer_list<UnitInput> list)
    {
        for (const UnitInput& input : list) {
            if (count == inputs.size())
                break;
            inputs[count++] = input;
            bindTextureOnUnit(input.unit, input.texture);
            program.setUniformInt(input.name, static_cast<int>(input.unit));
        }
        glActiveTexture(GL_TEXTURE0);
    }
    ~ScopedUnitInputs()
    {
        for (size_t i = 0; i < count; ++i)
            bindTextureOnUnit(inputs[i].unit, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    ScopedUnitInputs(const ScopedUnitInputs&) = delete;
    ScopedUnitInputs& operator=(const ScopedUnitInputs&) = delete;

private:
    std::array<UnitInput, 8> inputs{};
    size_t count = 0;
};

}  // namespace fx
