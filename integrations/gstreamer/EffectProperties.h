#pragma once
// The GObject properties of an effect element, one per parameter, and the
// values an element holds for them until they are sent to its instance.
//
// Mapping: float parameters become float properties with the published
// range and default; integer parameters ints; booleans booleans; option
// parameters enums whose values are the option labels; text and file
// parameters strings; event parameters action-style booleans: setting one to
// true fires the event at the next frame (the plug-in sees 1.0 for that frame
// and 0.0 after it) and it reads false again once fired. Buffer parameters
// (FFT bins) have no property. Every property is controllable, so
// GStreamer's controller can animate it.

#include "hostkit/PluginLibrary.h"
#include "integrations/gstreamer/EffectDescription.h"

#include <glib-object.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gstffgl {

struct EffectProperty {
    GParamSpec* spec = nullptr;
    const ParameterDescription* parameter = nullptr;
};

// Creates and installs the properties of `effect` on `klass`, with ids from
// `firstId` on. Names already used by `klass` (its parent classes and
// properties installed before) are avoided. `typePrefix` names the enum
// types ("GstFfglTevLumeridge" gives "GstFfglTevLumeridgeMaterial").
std::vector<EffectProperty> installEffectProperties(GObjectClass* klass, const EffectDescription& effect,
                                                    const std::string& typePrefix, guint firstId);

// The value an element holds for one parameter.
struct ParameterValue {
    float number = 0.0f;  // what the plug-in is sent (option: the element value)
    int option = 0;       // options: the chosen element
    std::string text;     // text and file parameters
    bool pending = true;  // not yet sent to the current instance
};

ParameterValue defaultParameterValue(const ParameterDescription& parameter);

// GValue <-> held value, by the parameter's kind. Storing marks the value
// pending; storing true into an event fires it once.
void storeParameterValue(ParameterValue& held, const ParameterDescription& parameter, const GValue* value);
void loadParameterValue(const ParameterValue& held, const ParameterDescription& parameter, GValue* value);

// Sends the held value to an instance; answers the plug-in's result code.
uint32_t sendParameterValue(const hostkit::PluginLibrary& library, uintptr_t instance,
                            const ParameterDescription& parameter, const ParameterValue& held);

}  // namespace gstffgl
