#include "host/FFGLPlugin.h"

#include <cstdio>

CFFGLPlugin::CFFGLPlugin(bool topLeftTextureSupported)
    : CFFGLPluginManager(topLeftTextureSupported)
{
}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::initGL(const FFGLViewportStruct* vp)
{
    viewport = *vp;
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::deInitGL()
{
    return FF_SUCCESS;
}

char* CFFGLPlugin::getParameterDisplay(FFUInt32 index)
{
    const ParamInfo* info = findParamInfo(index);
    if (!info)
        return nullptr;
    if (info->hasTextDefault())
        return getTextParameter(index);
    std::snprintf(displayValue, sizeof displayValue, "%f", static_cast<double>(getFloatParameter(index)));
    return displayValue;
}

FFResult CFFGLPlugin::setFloatParameter(FFUInt32, float)
{
    return FF_FAIL;
}

FFResult CFFGLPlugin::setTextParameter(FFUInt32, const char*)
{
    return FF_FAIL;
}

float CFFGLPlugin::getFloatParameter(FFUInt32)
{
    return 0.0f;
}

char* CFFGLPlugin::getTextParameter(FFUInt32)
{
    return failTextPointer();
}

FFResult CFFGLPlugin::processOpenGL(const ProcessOpenGLStruct*)
{
    return FF_FAIL;
}

FFResult CFFGLPlugin::setTime(double seconds)
{
    hostTime = seconds;
    return FF_SUCCESS;
}

void CFFGLPlugin::setBeatInfo(float newBpm, float newBarPhase)
{
    bpm = newBpm;
    barPhase = newBarPhase;
}

void CFFGLPlugin::setHostInfo(const char* name, const char* version)
{
    hostName = name ? name : "";
    hostVersion = version ? version : "";
}

void CFFGLPlugin::setSampleRate(FFUInt32 rate)
{
    sampleRate = rate;
}

FFUInt32 CFFGLPlugin::getInputStatus(FFUInt32 index)
{
    return index < static_cast<FFUInt32>(maxInputs < 0 ? 0 : maxInputs) ? 1 : FF_FAIL;
}

char* CFFGLPlugin::getShortName()
{
    return nullptr;
}

FFResult CFFGLPlugin::connect()
{
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::disconnect()
{
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::resize(const FFGLViewportStruct* vp)
{
    viewport = *vp;
    return FF_SUCCESS;
}
