// The library's only exported symbols. Everything else is hidden.

#include "host/PluginEntry.h"

#ifdef _WIN32
#define TEV_EXPORT extern "C" __declspec(dllexport)
#else
#define TEV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TEV_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID)
{
    return dispatchPlugMain(functionCode, inputValue, instanceID);
}

TEV_EXPORT void SetLogCallback(FFGLLogCallback callback)
{
    storeLogCallback(callback);
}
