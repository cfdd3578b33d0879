#pragma once
// Support for the internal debris tests: one GL context for the process,
// effects that expose the debris members, a small host that renders frames
// into them, and readback of the piece state.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "effects/lumeridge/Orvo_Lumeridge.h"
#include "ffglqs/Param.h"
#include "framework/FXBase.h"
#include "platform/Platform.h"

#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Image.h"
#include "hostkit/Readback.h"
#include "hostkit/Texture.h"
#include "support/TestPictures.h"

namespace debris_test {

// One context for the whole process: programs and shared targets are keyed
// by context identity, and a new context could reuse a dead one's address.
inline bool glReady()
{
    static hostkit::GLContext* context = [] {
        auto* c = new hostkit::GLContext();
        c->makeCurrent();
        return c;
    }();
    static const bool loaded = platform::startGLLoader();
    return context && loaded;
}

// Lifts the debris members of an effect into view.
template <class Effect>
class Exposed : public Effect {
public:
    using FXBase::debrisAtlas;
    using FXBase::debrisAtlasProgram;
    using FXBase::debrisClock;
    using FXBase::debrisCurrent;
    using FXBase::debrisFrameCount;
    using FXBase::debrisRenderProgram;
    using FXBase::debrisRowPrograms;
    using FXBase::debrisCoverage;
    using FXBase::debrisLayerFramebuffer;
    using FXBase::debrisLayers;
    using FXBase::debrisTilePrograms;
    using FXBase::debrisShadowProgram;
    using FXBase::debrisSimProgram;
    using FXBase::debrisSize;
    using FXBase::debrisState;
    using FXBase::debrisTarget;
    using FXBase::debrisUnavailable;
    using FXBase::defaultMaterial;
    using FXBase::ownsMotionParams;
    using FXBase::physTex;
    using FXBase::physIndex;

    void setParam(const std::string& name, float value)
    {
        const auto& params = this->getParams();
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i]->getName() == name) {
                this->setFloatParameter(static_cast<FFUInt32>(i), value);
                return;
            }
        ADD_FAILURE() << "no parameter " << name;
    }
};

using LumeridgeProbe = Exposed<Orvo_Lumeridge>;

// An effect that shows its input unchanged and declares its own motion
// controls, so the framework keeps out of motion: no motion field, and the
// debris simulation runs without the motion test.
class PassThroughEffect : public FXBase {
public:
    PassThroughEffect()
    {
        addParam(ffglqs::ParamRange::create("Motion_Sens", 0.5f, {0.0f, 1.0f}));
        configure("void main()\n{\n    fragColor = srcPM(fxUV / maxUV);\n}\n", false, 3, 0);
    }
};

using PassThroughProbe = Exposed<PassThroughEffect>;

using testing_support::movingSubject;

// One piece's state as the four stage textures hold it.
struct Piece {
    float posX, posY, velX, velY;
    float life, grav, angle, spin;
    float size, phase, spawned, lifeScale;
    float z, vz, tilt, tiltSpeed;
};
static_assert(sizeof(Piece) == 16 * sizeof(float));

inline std::vector<float> readFloatTexture(GLuint texture, int width, int height)
{
    std::vector<float> data(static_cast<size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return data;
}

// The pieces of one half of the state.
template <class Effect>
std::vector<Piece> readPieces(const Effect& fx, int half)
{
    std::array<std::vector<float>, 4> stages;
    for (int s = 0; s < 4; ++s)
        stages[s] = readFloatTexture(fx.debrisState[half][s].textureId(), 96, 1);
    std::vector<Piece> pieces(96);
    for (int i = 0; i < 96; ++i) {
        float values[16];
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 4; ++c)
                values[s * 4 + c] = stages[s][i * 4 + c];
        std::memcpy(&pieces[i], values, sizeof values);
    }
    return pieces;
}

// A small host around one effect: its input texture, its framebuffer, and a
// host clock that advances by 1/30 s per frame.
template <class Effect>
struct Rig {
    int width, height;
    Effect fx;
    hostkit::Texture input;
    hostkit::HostFramebuffer output;
    double time = 1.0;
    bool initialised = false;

    Rig(int w, int h) : width(w), height(h)
    {
        output.create(w, h);
        const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
        initialised = fx.initGL(&viewport) == FF_SUCCESS;
    }
    ~Rig()
    {
        if (initialised)
            fx.deInitGL();
        input.release();
        output.release();
    }

    // One frame as a host renders it; the viewport may be narrowed to a part
    // of the framebuffer.
    FFResult frame(const hostkit::Image& picture, const GLint* viewport = nullptr)
    {
        if (!input.allocated())
            input.allocate(picture.width, picture.height);
        input.upload(picture);
        output.bind();
        if (viewport)
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        fx.setTime(time);
        time += 1.0 / 30.0;
        FFGLTextureStruct texture{static_cast<FFUInt32>(input.width()), static_cast<FFUInt32>(input.height()),
                                  static_cast<FFUInt32>(input.hardwareWidth()),
                                  static_cast<FFUInt32>(input.hardwareHeight()), input.name()};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct frame{1, list, output.framebuffer()};
        return fx.processOpenGL(&frame);
    }

    hostkit::Image read() const
    {
        return hostkit::readFramebuffer(output.framebuffer(), width, height, hostkit::RowOrder::BottomUp);
    }
};

}  // namespace debris_test
