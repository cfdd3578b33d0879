#pragma once
// One plug-in instance as the host sees it: host state plus the virtual
// operations the entry point forwards to.

#include <string>

#include "host/FFGLPluginManager.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    explicit CFFGLPlugin(bool topLeftTextureSupported);
    ~CFFGLPlugin() override;

    virtual FFResult initGL(const FFGLViewportStruct* viewport);
    virtual FFResult deInitGL();
    virtual char* getParameterDisplay(FFUInt32 index);
    virtual FFResult setFloatParameter(FFUInt32 index, float value);
    virtual FFResult setTextParameter(FFUInt32 index, const char* text);
    virtual float getFloatParameter(FFUInt32 index);
    virtual char* getTextParameter(FFUInt32 index);
    virtual FFResult processOpenGL(const ProcessOpenGLStruct* processStruct);
    virtual FFResult setTime(double seconds);
    virtual void setBeatInfo(float bpm, float barPhase);
    virtual void setHostInfo(const char* name, const char* version);
    virtual void setSampleRate(FFUInt32 rate);
    virtual FFUInt32 getInputStatus(FFUInt32 index);
    virtual char* getShortName();
    virtual FFResult connect();
    virtual FFResult disconnect();
    virtual FFResult resize(const FFGLViewportStruct* viewport);

    bool connected = false;

    FFUInt32 getSampleRate() const { return sampleRate; }

protected:
    FFGLViewportStruct viewport{};
    float bpm = 120.0f;
    float barPhase = 0.0f;
    std::string hostName;
    std::string hostVersion;
    double hostTime = 0.0;
    FFUInt32 sampleRate = 0;

private:
    char displayValue[16] = {};
};

// The pointer value hosts compare with FF_FAIL when a text answer failed.
inline char* failTextPointer()
{
    return reinterpret_cast<char*>(static_cast<uintptr_t>(FF_FAIL));
}
