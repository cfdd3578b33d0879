/*
 * Turns what a loaded FFGL plug-in reports about itself into an EffectDescription. describeEffect
 * checks the descriptor through infoOf, copies the names and versions, initialises the plug-in and
 * then reads its parameters one by one. readParameter maps the FFGL type to a ParameterKind and
 * cleans up the default, with readRange and readOptions asking for the details some kinds need.
 * Missing names and non-finite numbers get substitutes, while a missing descriptor, another major
 * version, a refused initialisation or a missing parameter count throws.
 */
#include "integrations/gstreamer/EffectDescription.h"

#include "integrations/gstreamer/GstNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gstffgl {
namespace ffgl = hostkit::ffgl;
namespace {

// For character arrays of fixed size, which need not end in a null when the text fills them:
// strnlen stops at the array's end.
std::string fixedText(const char* characters, size_t size) {
    return std::string(characters, strnlen(characters, size));
}

// Types not listed count as Float, so a plug-in with an unfamiliar type still gets a numeric
// parameter.
ParameterKind kindOfType(uint32_t type) {
    switch (type) {
    case ffgl::kTypeBoolean: return ParameterKind::Boolean;
    case ffgl::kTypeEvent: return ParameterKind::Event;
    case ffgl::kTypeOption: return ParameterKind::Option;
    case ffgl::kTypeInteger: return ParameterKind::Integer;
    case ffgl::kTypeText:
    case ffgl::kTypeFile: return ParameterKind::Text;
    case ffgl::kTypeBuffer: return ParameterKind::Unsupported;
    default: return ParameterKind::Float;
    }
}

// The published range, ordered; 0..1 when the plug-in answers no range.
void readRange(const hostkit::PluginLibrary& library, ParameterDescription& parameter) {
    float min = 0.0f;
    float max = 1.0f;
    // One non-finite bound discards both, so a plug-in's bound is never paired with a substituted
    // one.
    if (library.range(parameter.index, min, max) != ffgl::kSuccess || !std::isfinite(min) || !std::isfinite(max)) {
        min = 0.0f;
        max = 1.0f;
    }
    // A reversed range such as 1..0 is stored as 0..1; std::clamp in readParameter requires min
    // not to exceed max.
    parameter.min = std::min(min, max);
    parameter.max = std::max(min, max);
}

void readOptions(const hostkit::PluginLibrary& library, ParameterDescription& parameter) {
    const uint32_t count = library.numParameterElements(0, parameter.index);
    // The failure code has to be caught before the loop, which would take it for a number of
    // elements. An option without choices is treated as a Float.
    if (count == ffgl::kFail || count == 0) {
        parameter.kind = ParameterKind::Float;
        return;
    }
    // Starts at infinity so that the first finite distance is accepted.
    float bestDistance = INFINITY;
    for (uint32_t element = 0; element < count; ++element) {
        OptionChoice choice;
        const char* label = library.parameterElementName(0, parameter.index, element);
        choice.label = (label && *label) ? label : "Option " + std::to_string(element);
        const float value = library.parameterElementDefaultFloat(0, parameter.index, element);
        choice.value = std::isfinite(value) ? value : static_cast<float>(element);
        const float distance = std::fabs(choice.value - parameter.defaultValue);
        // Picks the choice nearest to the plug-in's default; being strict, the test keeps the
        // earlier one on a tie. With values 0, 0.5 and 1 and a default of 0.6, the distances are
        // 0.6, 0.1 and 0.4, so element 1 wins and the default becomes 0.5.
        if (distance < bestDistance) {
            bestDistance = distance;
            parameter.defaultOption = static_cast<int>(element);
        }
        parameter.options.push_back(std::move(choice));
    }
    parameter.defaultValue = parameter.options[static_cast<size_t>(parameter.defaultOption)].value;
}

ParameterDescription readParameter(const hostkit::PluginLibrary& library, uint32_t index) {
    ParameterDescription parameter;
    parameter.index = index;
    const char* name = library.parameterName(index);
    parameter.name = (name && *name) ? name : "Parameter " + std::to_string(index);
    parameter.displayName = displayName(parameter.name);
    parameter.type = library.parameterType(index);
    parameter.kind = kindOfType(parameter.type);

    // Text has no numeric default or range, so it leaves before the float queries below.
    if (parameter.kind == ParameterKind::Text) {
        const char* text = library.parameterDefaultText(index);
        parameter.defaultText = text ? text : "";
        return parameter;
    }
    // Made finite before the switch, because the distances in readOptions and the rounding and
    // clamping below rely on it.
    const float fallback = library.parameterDefaultFloat(index);
    parameter.defaultValue = std::isfinite(fallback) ? fallback : 0.0f;

    switch (parameter.kind) {
    case ParameterKind::Option: readOptions(library, parameter); break;
    case ParameterKind::Boolean: parameter.defaultValue = parameter.defaultValue >= 0.5f ? 1.0f : 0.0f; break;
    case ParameterKind::Event: parameter.defaultValue = 0.0f; break;
    case ParameterKind::Integer:
        readRange(library, parameter);
        // Rounds inwards so both bounds are whole numbers inside the published range: 0.2..3.7
        // becomes 1..3. A range holding no whole number, such as 0.2..0.8, would give 1..0, so max
        // is raised to min and both are 1.
        parameter.min = std::ceil(parameter.min);
        parameter.max = std::max(parameter.min, std::floor(parameter.max));
        parameter.defaultValue = std::clamp(std::round(parameter.defaultValue), parameter.min, parameter.max);
        break;
    case ParameterKind::Float:
        readRange(library, parameter);
        parameter.defaultValue = std::clamp(parameter.defaultValue, parameter.min, parameter.max);
        break;
    default: break;
    }
    return parameter;
}

// The reference points at the descriptor the library answered and is not a copy. Both public
// functions come through here, so libraryRole also throws for a library without a descriptor or
// with another major version.
const ffgl::PluginInfoStruct& infoOf(const hostkit::PluginLibrary& library) {
    const ffgl::PluginInfoStruct* info = library.info();
    if (info == nullptr)
        throw std::runtime_error(library.path() + " answers no plug-in descriptor (FF_GET_INFO)");
    if (info->APIMajorVersion != 2)
        throw std::runtime_error(library.path() + " is an FFGL " + std::to_string(info->APIMajorVersion) + "." +
                                 std::to_string(info->APIMinorVersion) + " plug-in; only FFGL 2 is hosted");
    return *info;
}

}  // namespace

// Reads the descriptor alone and does not initialise the plug-in, unlike describeEffect.
LibraryRole libraryRole(const hostkit::PluginLibrary& library) {
    return infoOf(library).PluginType == ffgl::kPluginEffect ? LibraryRole::Effect : LibraryRole::OtherPluginType;
}

EffectDescription describeEffect(const hostkit::PluginLibrary& library) {
    const ffgl::PluginInfoStruct& info = infoOf(library);
    EffectDescription effect;
    effect.path = library.path();
    effect.name = fixedText(info.PluginName, sizeof info.PluginName);
    effect.uniqueId = fixedText(info.PluginUniqueID, sizeof info.PluginUniqueID);
    effect.apiMajor = info.APIMajorVersion;
    effect.apiMinor = info.APIMinorVersion;
    if (const ffgl::PluginExtendedInfoStruct* extended = library.extendedInfo()) {
        effect.versionMajor = extended->PluginMajorVersion;
        effect.versionMinor = extended->PluginMinorVersion;
        effect.description = extended->Description ? extended->Description : "";
        effect.about = extended->About ? extended->About : "";
    }

    // The descriptors above are read before initialisation, the parameters only after it has
    // succeeded.
    if (library.initialise() != ffgl::kSuccess)
        throw std::runtime_error(library.path() + " refused initialisation (FF_INITIALISE_V2 answered FF_FAIL)");
    const uint32_t count = library.numParameters();
    // Zero parameters is a valid answer and leaves the list empty; only the failure code throws.
    if (count == ffgl::kFail)
        throw std::runtime_error(library.path() + " answers no parameter count (FF_GET_NUM_PARAMETERS)");
    for (uint32_t index = 0; index < count; ++index)
        effect.parameters.push_back(readParameter(library, index));
    return effect;
}

}  // namespace gstffgl
