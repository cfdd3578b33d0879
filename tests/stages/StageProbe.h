#pragma once
// A small effect that switches on the history, pre-pass and state stages and
// shows what they hand to its shaders, and a rig that renders it in a
// headless context the way a host does.
//
// The main shader cuts the output into eight columns of 8 pixels at 64 wide:
//   0..3  echoTex0..echoTex3 (their centre texel)
//   4     echoAge.xyz * 2
//   5     echoAge.w * 2, echoCount / 4, preTex centre red / 64
//   6     stateTex centre red / 16, stateDt * 15, stateTexel.x * 32
//   7     widths of the textures on stateTex, preTex and echoTex0, / 256
// The pre-pass writes (resolution, 1 / preTexel) with PreMode 0 and
// (Level, beatClock, maxUV) otherwise. The state pass writes
// (previous red + 1, stateIter, stateDt, pre red), so red counts passes.

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ffglqs/Param.h"
#include "framework/FXBase.h"
#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Image.h"
#include "hostkit/Readback.h"
#include "hostkit/Texture.h"
#include "platform/Platform.h"

namespace stages_test {

inline constexpr const char kProbeGlsl[] = R"GLSL(
// The probe handles inertia itself (it has none), so nothing moves.
vec4 fxPre(vec2 p)
{
    if (PreMode < 0.5)
        return vec4(resolution, 1.0 / preTexel);
    return vec4(Level, beatClock, maxUV);
}

vec4 fxState(vec2 p)
{
    vec4 previous = stateCell(p);
    return vec4(previous.r + 1.0, float(stateIter), stateDt, preCell(p).r);
}

void main()
{
    vec2 p = i_uv / maxUV;
    int column = clamp(int(p.x * 8.0), 0, 7);
    vec2 centre = vec2(0.5);
    vec3 c;
    if (column == 0)
        c = texture(echoTex0, centre).rgb;
    else if (column == 1)
        c = texture(echoTex1, centre).rgb;
    else if (column == 2)
        c = texture(echoTex2, centre).rgb;
    else if (column == 3)
        c = texture(echoTex3, centre).rgb;
    else if (column == 4)
        c = echoAge.xyz * 2.0;
    else if (column == 5)
        c = vec3(echoAge.w * 2.0, float(echoCount) / 4.0, preCell(centre).r / 64.0);
    else if (column == 6)
        c = vec3(stateCell(centre).r / 16.0, stateDt * 15.0, stateTexel.x * 32.0);
    else
        c = vec3(float(textureSize(stateTex, 0).x), float(textureSize(preTex, 0).x),
                 float(textureSize(echoTex0, 0).x)) / 256.0;
    fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)GLSL";

struct ProbeOptions {
    int32_t historyCount = 2;  // 0: no history stage
    bool pre = true;
    bool state = true;
    bool delayParameter = false;
    float delay = 0.0f;
};

class StageProbe : public FXBase {
public:
    explicit StageProbe(const ProbeOptions& options = {})
    {
        using ffglqs::ParamRange;
        addParam(ParamRange::create("Level", 0.37f, {0.0f, 1.0f}));
        addParam(ParamRange::create("PreMode", 0.0f, {0.0f, 4.0f}));
        if (options.delayParameter)
            addParam(ParamRange::create("Delay", options.delay, {0.0f, 2.0f}));
        if (options.historyCount > 0)
            EnableHistory(options.historyCount);
        if (options.pre)
            EnablePre();
        if (options.state)
            EnableState();
        // Mask preset 2: "Scope" is "Full Frame", so the stab stage stays off
        // and the current input is the host's texture.
        configure(kProbeGlsl, false, 0, 2);
    }

    void setParam(const char* name, float value) { findParam(name)->setValue(value); }

    using FXBase::beginPerfFrame;
    using FXBase::deletePerfQueries;
    using FXBase::endPerfFrame;
    using FXBase::perfActive;
    using FXBase::perfPending;
    using FXBase::perfQueries;
    using FXBase::perfQueriesCreated;
    using FXBase::perfSlot;

    using FXBase::echoCount;
    using FXBase::echoHeight;
    using FXBase::echoInterval;
    using FXBase::echoLastCapture;
    using FXBase::echoTex;
    using FXBase::echoWidth;
    using FXBase::echoWriteIndex;
    using FXBase::preFixedHeight;
    using FXBase::preFixedWidth;
    using FXBase::preHeight;
    using FXBase::preTarget;
    using FXBase::preWidth;
    using FXBase::stateDt;
    using FXBase::stateHeight;
    using FXBase::stateIndex;
    using FXBase::stateIterations;
    using FXBase::stateTex;
    using FXBase::stateWidth;
};

// A float RGBA read of level 0 of a texture, rows bottom-up.
inline std::vector<float> readFloatTexture(GLuint texture, int width, int height)
{
    std::vector<float> texels(static_cast<size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// The one GL context of this test process, current from the first use on.
// Deliberately never destroyed: GL objects of the cache keepers live in it.
inline hostkit::GLContext& sharedContext()
{
    static hostkit::GLContext* context = [] {
        auto* made = new hostkit::GLContext();
        made->makeCurrent();
        platform::startGLLoader();
        return made;
    }();
    context->makeCurrent();
    return *context;
}

// Programs are cached per context and text and live while one instance uses
// them. One initialised probe per shader text, kept to the end of the
// process, lets every later probe link from the cache instead of compiling
// the shader library again (seconds per program on a software rasteriser).
// The keepers are never destroyed: they hold their cache entries to the end,
// when the context they belong to is gone and nothing may release them.
inline void keepProgramsCached(bool delayParameter)
{
    static StageProbe* keepers[2] = {nullptr, nullptr};
    StageProbe*& keeper = keepers[delayParameter ? 1 : 0];
    if (keeper)
        return;
    ProbeOptions all;
    all.historyCount = 4;
    all.delayParameter = delayParameter;
    keeper = new StageProbe(all);
    const FFGLViewportStruct viewport{0, 0, 64, 36};
    keeper->initGL(&viewport);
}

// A headless host for one probe instance. The instance is initialised in the
// shared context and cleaned up with the rig.
class ProbeRig {
public:
    explicit ProbeRig(int width, int height, const ProbeOptions& options = {}) : width(width), height(height)
    {
        sharedContext();
        keepProgramsCached(options.delayParameter);
        target.create(width, height);
        probe = std::make_unique<StageProbe>(options);
    }
    ~ProbeRig()
    {
        if (initialised)
            probe->deInitGL();
        input.release();
        target.release();
    }
    ProbeRig(const ProbeRig&) = delete;
    ProbeRig& operator=(const ProbeRig&) = delete;

    // The plug-in viewport only sizes the field stage, which these tests do
    // not look at; a flat one keeps that stage at its minimum of 16 lines, so
    // a frame takes milliseconds instead of a good part of a second on a
    // software rasteriser. Every stage under test follows the host viewport.
    bool initialise()
    {
        const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), 1};
        initialised = probe->initGL(&viewport) == FF_SUCCESS;
        return initialised;
    }

    // The input: a picture of the output size, in a texture of that size
    // unless a larger allocated size is given.
    void setInput(const hostkit::Image& picture, int hardwareWidth = 0, int hardwareHeight = 0)
    {
        const int hw = hardwareWidth > 0 ? hardwareWidth : picture.width;
        const int hh = hardwareHeight > 0 ? hardwareHeight : picture.height;
        if (!input.allocated() || input.hardwareWidth() != hw || input.hardwareHeight() != hh)
            input.allocate(hw, hh);
        input.upload(picture);
    }
    void setInputColour(uint8_t r, uint8_t g, uint8_t b)
    {
        hostkit::Image picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = picture.pixel(x, y);
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
        setInput(picture);
    }

    FFResult frame(double hostTime, float barPhase = 0.0f)
    {
        target.bind();
        glViewport(0, 0, width, height);
        probe->setTime(hostTime);
        probe->setBeatInfo(120.0f, barPhase);
        const hostkit::ffgl::FFGLTextureStruct host = input.ffglTexture();
        FFGLTextureStruct texture{host.Width, host.Height, host.HardwareWidth, host.HardwareHeight, host.Handle};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct frame{1, list, target.framebuffer()};
        return probe->processOpenGL(&frame);
    }

    hostkit::Image output() const
    {
        return hostkit::readFramebuffer(target.framebuffer(), width, height, hostkit::RowOrder::BottomUp);
    }

    hostkit::HostFramebuffer target;
    hostkit::Texture input;
    std::unique_ptr<StageProbe> probe;
    int width;
    int height;
    bool initialised = false;
};

}  // namespace stages_test
