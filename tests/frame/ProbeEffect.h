#pragma once
// A test effect whose shader writes the values it receives into pixels, and
// the small host around it: an 8 x 1 RGBA32F framebuffer to render into and
// a 640 x 360 picture in a 1024 x 512 input texture.

#include "gl/GlTestSupport.h"

#include <string>

#include "ffglex/RenderTarget.h"
#include "ffglqs/Plugin.h"
#include "hostkit/Texture.h"

namespace frametest {

// Output pixel x holds:
//   0: Slits, Flag, frame, Mode        1: Tint (hue group as RGBA)
//   2: Col (RGB group), Fire           3: resolution, maxUV
//   4: time, deltaTime, bpm, phase     5: Pulse, Red, Green, 0
//   6, 7: the input texture at i_uv
inline constexpr const char kProbeBody[] = R"(
uniform vec2 maxUV;
void main()
{
    int slot = int(gl_FragCoord.x);
    if (slot == 0)
        fragColor = vec4(Slits, Flag ? 1.0 : 0.0, float(frame), Mode);
    else if (slot == 1)
        fragColor = Tint;
    else if (slot == 2)
        fragColor = vec4(Col, Fire ? 1.0 : 0.0);
    else if (slot == 3)
        fragColor = vec4(resolution, maxUV);
    else if (slot == 4)
        fragColor = vec4(time, deltaTime, bpm, phase);
    else if (slot == 5)
        fragColor = vec4(Pulse ? 1.0 : 0.0, Red, Green, 0.0);
    else
        fragColor = texture(inputTexture, i_uv);
}
)";

enum ProbeParam : FFUInt32 {
    kSlits = 0,
    kFlag = 1,
    kMode = 2,
    kTint = 3,  // hue, then _saturation, _brightness, _alpha
    kCol = 7,   // red, then _green, _blue
    kFire = 10,
    kPulse = 11,
    kSpectrum = 12,
    kRed = 13,
    kGreen = 14,
};

// What the next probe instances do, and what happened to them.
struct ProbeKnobs {
    std::string body = kProbeBody;
    FFResult initAnswer = FF_SUCCESS;
    int inits = 0;
    int cleans = 0;
    int destroyed = 0;
    float fireInRender = -1.0f;  // the trigger's value as the last render saw it
};

class ProbeEffect : public ffglqs::Effect {
public:
    static inline ProbeKnobs knobs;

    ProbeEffect() : Effect(false)
    {
        using namespace ffglqs;
        addParam(ParamRange::create("Slits", 110.0f, {20.0f, 600.0f}));
        addParam(ParamBool::create("Flag"));
        addParam(ParamOption::create("Mode", {{"Off", 0.0f}, {"Slow", 1.0f}, {"Fast", 2.0f}}));
        addHueColorParam("Tint");
        addRGBColorParam("Col");
        addParam(ParamTrigger::create("Fire"));
        addParam(ParamEvent::create("Pulse"));
        addParam(ParamFFT::create("Spectrum", 16));
        addParam(Param::create("Red", FF_TYPE_RED, 0.0f));
        addParam(Param::create("Green", FF_TYPE_GREEN, 0.0f));
        fragmentShaderBody = knobs.body;
    }
    ~ProbeEffect() override { ++knobs.destroyed; }

    FFResult onInit() override
    {
        ++knobs.inits;
        return knobs.initAnswer;
    }
    void onClean() override { ++knobs.cleans; }
    FFResult onRender(const ProcessOpenGLStruct* processStruct) override
    {
        knobs.fireInRender = params[kFire]->getValue();
        return Effect::onRender(processStruct);
    }
};

// The host side: its output framebuffer and one input texture.
struct FrameRig {
    static constexpr int kOutputWidth = 8;

    gltest::CurrentContext gl;
    ffglex::RenderTarget output;
    hostkit::Texture input;
    FFGLTextureStruct inputInfo{};
    FFGLTextureStruct* inputList[1] = {&inputInfo};

    FrameRig()
    {
        ProbeEffect::knobs = ProbeKnobs{};
        if (!output.create(kOutputWidth, 1, GL_RGBA32F))
            ADD_FAILURE() << "no RGBA32F output";
        input.allocate(1024, 512);
        std::vector<uint8_t> picture(640 * 360 * 4);
        for (size_t i = 0; i < picture.size(); i += 4) {
            picture[i] = 255;
            picture[i + 1] = 51;
            picture[i + 2] = 0;
            picture[i + 3] = 255;
        }
        input.upload(picture.data(), 640, 360);
        inputInfo = FFGLTextureStruct{640, 360, 1024, 512, input.name()};
    }
    ~FrameRig()
    {
        input.release();
        output.release();
    }

    // The host's binding for a frame: its framebuffer and a viewport over it.
    void bindOutput() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, output.framebufferId());
        glViewport(0, 0, kOutputWidth, 1);
    }

    void clearOutput(float value) const
    {
        bindOutput();
        glClearColor(value, value, value, value);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    ProcessOpenGLStruct frameWithInput()
    {
        return ProcessOpenGLStruct{1, inputList, output.framebufferId()};
    }

    std::vector<gltest::Rgba> pixels() const
    {
        return gltest::readPixels(output.framebufferId(), 0, 0, kOutputWidth, 1);
    }
};

}  // namespace frametest
