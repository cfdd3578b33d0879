/*
 * Gives an instance its default behaviour, which an effect overrides where it has more to offer.
 * State calls such as setTime, setBeatInfo and resize store what the host sent in protected fields
 * for later use, while parameter writes and processOpenGL answer FF_FAIL until overridden.
 * getParameterDisplay builds on the virtual getters, so overriding those is enough to change the
 * displayed text.
 */
#include "host/FFGLPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CFFGLPlugin::CFFGLPlugin(bool topLeftTextureSupported)
    : CFFGLPluginManager(topLeftTextureSupported)
{
}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::initGL(const FFGLViewportStruct* vp)
{
    // Copies the struct, so vp must not be null but need not outlive the call.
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
    // Sixteen characters at most, with no terminator when the text fills them.
    char formatted[512];
    const int length = std::snprintf(formatted, sizeof formatted, "%f", static_cast<double>(getFloatParameter(index)));
    // Clears what a longer earlier text left behind. 0.5 gives "0.500000" and eight zero bytes;
    // 123456792 gives exactly 16 characters.
    std::memset(displayValue, 0, sizeof displayValue);
    // A negative length from snprintf counts as 0 and leaves the text empty.
    std::memcpy(displayValue, formatted, std::min<size_t>(static_cast<size_t>(std::max(length, 0)), sizeof displayValue));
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
    // A negative maxInputs counts as 0, since the cast would turn it into a huge limit. With
    // maxInputs 1, index 0 answers 1 and index 1 FF_FAIL.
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
