#pragma once
// What an FFGL 2 effect says about itself, read through its public ABI from
// the plug-in's prototype: no instance and no GL context are needed, so a
// GStreamer registry scan (which may run without any GL) can describe it.
//
// Every parameter gets a kind that says how it appears as a GObject
// property. Display names need an instance in FFGL, so the description uses
// the host convention instead: the parameter name with underscores as blanks.

#include "hostkit/PluginLibrary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gstffgl {

enum class ParameterKind {
    Float,        // standard, colour, hue... : a float within the published range
    Integer,      // integer: an int within the published range
    Boolean,      // boolean: on/off
    Event,        // event: an action that fires once at the next frame
    Option,       // option: one of the labelled elements
    Text,         // text or file: a string
    Unsupported,  // buffer (FFT bins): not a single value, no property
};

struct OptionChoice {
    std::string label;
    float value = 0.0f;  // the element value sent to the plug-in
};

struct ParameterDescription {
    uint32_t index = 0;
    std::string name;         // as the plug-in names it: "Volume_3D"
    std::string displayName;  // "Volume 3D"
    uint32_t type = 0;        // the FFGL type code
    ParameterKind kind = ParameterKind::Float;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;  // within min..max; for options the element value
    int defaultOption = 0;      // options: the element chosen by default
    std::string defaultText;
    std::vector<OptionChoice> options;
};

struct EffectDescription {
    std::string path;
    std::string name;      // PluginName (at most 16 characters)
    std::string uniqueId;  // 4 characters
    std::string description;
    std::string about;
    uint32_t apiMajor = 0;
    uint32_t apiMinor = 0;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    std::vector<ParameterDescription> parameters;
};

// Kind of library found on the search path.
enum class LibraryRole { Effect, OtherPluginType };

// Answers whether the library's descriptor is an effect (type 0). Throws
// std::runtime_error when it has no descriptor or is not FFGL 2.
LibraryRole libraryRole(const hostkit::PluginLibrary& library);

// Initialises the plug-in (FF_INITIALISE_V2) and reads its descriptor and
// parameters. Throws std::runtime_error with the reason when the plug-in
// refuses initialisation or its parameter count.
EffectDescription describeEffect(const hostkit::PluginLibrary& library);

}  // namespace gstffgl
