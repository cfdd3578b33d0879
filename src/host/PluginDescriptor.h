#pragma once
// What the host learns before it creates anything, and how instances are
// made. An effect registers itself during static initialisation of the
// library; the host layer never names an effect.

#include <new>
#include <string>

#include "host/FFGL.h"

class CFFGLPlugin;

// Creates one instance and hands it out through `out`.
using PluginFactory = FFResult (*)(CFFGLPlugin** out);
using PluginCallback = FFResult (*)();

struct PluginRegistration {
    std::string identifier;
    std::string name;
    std::string description;
    std::string about;
    FFUInt32 majorVersion = 1;
    FFUInt32 minorVersion = 0;
};

struct PluginDescriptor {
    // The extended info must follow the 32-byte info directly: hosts find it
    // at that address.
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extendedInfo{};
    std::string description;
    std::string about;
    PluginFactory factory = nullptr;
    PluginCallback initialiseCallback = nullptr;
    PluginCallback deinitialiseCallback = nullptr;
};
static_assert(offsetof(PluginDescriptor, extendedInfo) == sizeof(PluginInfoStruct));

// Builds the descriptor from the registration and makes it the one the entry
// point answers with. Returns true so it can initialise a static flag.
bool registerPlugin(const PluginRegistration& registration, PluginFactory factory,
                    FFUInt32 pluginType = FF_EFFECT);

// The registered descriptor, or null before registration.
const PluginDescriptor* registeredDescriptor();

// The factory for one instance class. Construction failures (out of memory)
// answer FF_FAIL instead of escaping into the host.
template <class PluginClass>
FFResult createInstance(CFFGLPlugin** out)
{
    *out = nullptr;
    try {
        *out = new PluginClass();
        return FF_SUCCESS;
    } catch (...) {
        return FF_FAIL;
    }
}
