#pragma once
// One FFGL effect library found by the registry scan, loaded for the life of
// the process, with what it said about itself.
//
// A plug-in expects every call from one thread. Elements of the same effect
// may render in different GStreamer GL contexts, each on its own GL thread,
// so every call sequence into the library (instantiate, one frame,
// deinstantiate) holds `calls`.

#include "hostkit/PluginLibrary.h"
#include "integrations/gstreamer/EffectDescription.h"

#include <memory>
#include <mutex>
#include <string>

namespace gstffgl {

struct LoadedEffect {
    std::unique_ptr<hostkit::PluginLibrary> library;
    EffectDescription description;
    std::string elementName;  // "ffgl-tev-lumeridge"
    std::string typeName;     // "GstFfglTevLumeridge"
    std::mutex calls;
};

}  // namespace gstffgl
