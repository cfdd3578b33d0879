/*
 * Declares the effect's parameters, passes its shader text to the framework and registers a
 * factory for the class.
 */
#include "effects/lumeridge/Orvo_Lumeridge.h"

#include "effects/lumeridge/LumeridgeGlsl.h"
#include "host/PluginDescriptor.h"

using ffglqs::ParamRange;

Orvo_Lumeridge::Orvo_Lumeridge()
{
    // The parameter names are also the identifiers the shader text uses, so a rename has to be
    // made in both. The minimum of 20 keeps the shader's division by Slits away from zero.
    addParam(ParamRange::create("Slits", 110.0f, {20.0f, 600.0f}));
    addParam(ParamRange::create("Amp", 0.8f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Freq", 6.0f, {1.0f, 30.0f}));
    addParam(ParamRange::create("Speed", 0.6f, {0.0f, 4.0f}));
    addParam(ParamRange::create("Glow", 0.5f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Sat", 1.3f, {0.0f, 2.0f}));
    addParam(ParamRange::create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Mix", 1.0f, {0.0f, 1.0f}));
    configure(lumeridge::kLumeridgeGlsl, true, 6, 0);
}

namespace {

// The constant exists for its initialiser, which registers the effect during static
// initialisation.
const bool registered = registerPlugin(
    PluginRegistration{"R7K2", "Tev Lumeridge", "", "", 1, 0}, &createInstance<Orvo_Lumeridge>);

}  // namespace
