#pragma once
// The shader-driven instance every effect derives from: parameter objects and
// their host protocol, the per-instance clock, the generated fragment shader
// with one uniform per parameter, and the frame order.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ffglex/ContextLimits.h"
#include "ffglex/ScreenQuad.h"
#include "ffglex/ShaderProgram.h"
#include "ffglqs/Param.h"
#include "ffglqs/FFTAnalysis.h"
#include "host/FFGLPlugin.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    explicit Plugin(bool topLeftTextureSupported);
    ~Plugin() override;

    // [SECTION] Host-facing operations
    FFResult initGL(const FFGLViewportStruct* viewport) override;
    FFResult deInitGL() override;
    FFResult processOpenGL(const ProcessOpenGLStruct* processStruct) override;
    // Refuses a viewport beyond the context's limits (FF_FAIL, the old
    // viewport stays).
    FFResult resize(const FFGLViewportStruct* viewport) override;

    FFResult setFloatParameter(FFUInt32 index, float value) override;
    float getFloatParameter(FFUInt32 index) override;
    FFResult setTextParameter(FFUInt32 index, const char* text) override;
    char* getTextParameter(FFUInt32 index) override;
    char* getParameterDisplay(FFUInt32 index) override;
    void setSampleRate(FFUInt32 rate) override;

    // [SECTION] Hooks for derived classes
    // The fragment body initGL compiles as mainShader.
    virtual std::string mainShaderBody() const { return fragmentShaderBody; }
    // The program a frame draws with, asked once per frame before the
    // uniforms are sent: mainShader, unless a derived class picks a
    // specialised build of the same text.
    virtual ffglex::ShaderProgram& frameProgram() { return mainShader; }
    virtual FFResult onInit() { return FF_SUCCESS; }
    virtual void onUpdate() {}
    virtual FFResult onRender(const ProcessOpenGLStruct* processStruct);
    virtual void onClean() {}

    // [SECTION] Parameters
    void addParam(std::shared_ptr<Param> param);
    void addParam(std::shared_ptr<ParamRange> param);
    void addParam(std::shared_ptr<ParamOption> param);
    void addParam(std::shared_ptr<ParamFFT> param);
    void addHueColorParam(const std::string& name);
    void addRGBColorParam(const std::string& name);
    void resetTriggers();

    // Lookup by exact name, first match; empty when absent.
    std::shared_ptr<Param> findParam(const std::string& name) const;
    std::shared_ptr<ParamOption> findOptionParam(const std::string& name) const;
    std::shared_ptr<ParamText> findTextParam(const std::string& name) const;

    const std::vector<std::shared_ptr<Param>>& getParams() const { return params; }

    // [SECTION] Shader text and uniforms
    std::string buildFragmentShaderSource(const std::string& body) const;
    void sendDefaultUniforms(ffglex::ShaderProgram& program);
    void sendParamUniforms(ffglex::ShaderProgram& program);
    bool isRGBColorGroup(size_t index) const;
    // The locations sendDefaultUniforms and sendParamUniforms upload to,
    // resolved once per program: the six default uniforms, then one per
    // parameter.
    const GLint* frameUniformLocations(ffglex::ShaderProgram& program) const;
    bool isHueColorGroup(size_t index) const;

    // [SECTION] Spectrum analysis of FFT parameters
    void setGain(float decibels);
    void setSmoothing(float factor);
    const SpectrumRecord* spectrumOf(const std::shared_ptr<ParamFFT>& param) const;

    // Clock values of the current frame.
    float getTime() const { return time; }
    float getDeltaTime() const { return deltaTime; }
    int32_t getFrame() const { return frame; }

    const std::string& getFragmentShaderBody() const { return fragmentShaderBody; }
    const std::string& getVertexShaderSource() const { return vertexShaderSource; }

protected:
    void updateClock();
    void refreshSpectra();

    std::string fragmentShaderBody;
    std::vector<std::shared_ptr<Param>> params;
    ffglex::ShaderProgram mainShader;
    ffglex::ScreenQuad screenQuad;
    float time = 0.0f;
    float deltaTime = 0.0f;
    float lastTime = 0.0f;
    int32_t frame = 0;
    int64_t startTime;
    std::string fragmentShaderHeader;
    std::string vertexShaderSource;
    // The limits of the context initGL ran in; initGL refuses a viewport
    // beyond them, and so does resize.
    ffglex::ContextLimits contextLimits;

private:
    std::map<std::shared_ptr<ParamFFT>, SpectrumRecord> spectra;
    // Trigger parameters, listed again only when the parameter list grew.
    std::vector<Param*> triggers;
    size_t triggersListedFor = 0;
};

// A plug-in that takes one input texture and draws its shader over it.
class Effect : public Plugin {
public:
    explicit Effect(bool topLeftTextureSupported);
    FFResult onRender(const ProcessOpenGLStruct* processStruct) override;
};

// A plug-in that generates a picture without inputs.
class Source : public Plugin {
public:
    explicit Source(bool topLeftTextureSupported);
};

// A plug-in that blends two inputs, with its own "mixVal" parameter.
class Mixer : public Plugin {
public:
    explicit Mixer(bool topLeftTextureSupported);
    FFResult onRender(const ProcessOpenGLStruct* processStruct) override;
};

// Whether the demonstration clock is on for this process. Read once, on first
// use, from the environment.
bool demoClockEnabled();

}  // namespace ffglqs
