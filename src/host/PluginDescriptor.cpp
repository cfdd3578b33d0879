#include "host/PluginDescriptor.h"

#include <optional>

namespace {

// Function-local storage, so registration from another translation unit's
// static initialiser never sees an unconstructed object.
std::optional<PluginDescriptor>& descriptorStorage()
{
    static std::optional<PluginDescriptor> storage;
    return storage;
}

const PluginDescriptor*& registered()
{
    static const PluginDescriptor* descriptor = nullptr;
    return descriptor;
}

// Copies up to `limit` bytes and stops after a copied zero byte; the rest of
// the field keeps its zero bytes.
void copyField(char* field, const std::string& text, size_t limit)
{
    const char* source = text.c_str();
    for (size_t i = 0; i < limit; ++i) {
        field[i] = source[i];
        if (source[i] == '\0')
            break;
    }
}

}  // namespace

bool registerPlugin(const PluginRegistration& registration, PluginFactory factory, FFUInt32 pluginType)
{
    try {
        PluginDescriptor& d = descriptorStorage().emplace();
        copyField(d.info.PluginUniqueID, registration.identifier, sizeof d.info.PluginUniqueID);
        copyField(d.info.PluginName, registration.name, sizeof d.info.PluginName);
        d.info.APIMajorVersion = 2;
        d.info.APIMinorVersion = 1;
        d.info.PluginType = pluginType;
        d.extendedInfo.PluginMajorVersion = registration.majorVersion;
        d.extendedInfo.PluginMinorVersion = registration.minorVersion;
        d.description = registration.description;
        d.about = registration.about;
        d.extendedInfo.Description = d.description.c_str();
        d.extendedInfo.About = d.about.c_str();
        d.extendedInfo.FreeFrameExtendedDataSize = 0;
        d.extendedInfo.FreeFrameExtendedDataBlock = nullptr;
        d.factory = factory;
        registered() = &d;
        return true;
    } catch (...) {
        // Out of memory while loading: the entry point then answers FF_FAIL
        // for everything that needs the descriptor.
        descriptorStorage().reset();
        registered() = nullptr;
        return false;
    }
}

const PluginDescriptor* registeredDescriptor()
{
    return registered();
}
