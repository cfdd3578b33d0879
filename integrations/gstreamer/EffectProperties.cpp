/*
 * Maps the parameters of an FFGL effect to GObject properties and converts values between the two.
 * installEffectProperties runs once per class and yields a table whose order fixes the property
 * ids. Each element then holds one ParameterValue per table entry: it starts from the default, is
 * written and read through GValues, and is finally sent to the plug-in. The parameter's kind
 * selects the conversion at each step, so a new kind has to be handled in all of these switches.
 */
#include "integrations/gstreamer/EffectProperties.h"

#include "integrations/gstreamer/GstNames.h"

#include <gst/gst.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace gstffgl {
namespace {

// Static strings are not claimed here, because names and blurbs are built in temporary strings
// that GLib must copy.
constexpr GParamFlags kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | GST_PARAM_MUTABLE_PLAYING);

// An enum type whose values are the option labels: value i is element i,
// its name the label ("Leaf Paper"), its nick the label in dashed form
// ("leaf-paper"); both are accepted on a gst-launch-1.0 line.
GType registerOptionEnum(const std::string& typeName, const ParameterDescription& parameter) {
    // Registering the same name twice would fail, so an existing type is returned.
    if (GType existing = g_type_from_name(typeName.c_str()))
        return existing;
    // GLib keeps the table for the life of the type, i.e. the process.
    auto* values = g_new0(GEnumValue, parameter.options.size() + 1);
    std::set<std::string> nicks;
    for (size_t i = 0; i < parameter.options.size(); ++i) {
        const std::string& label = parameter.options[i].label;
        std::string nick = dashedName(label);
        // Nicks must be unique to select one element. If the third label gives the same nick as
        // the first, it becomes "option-2"; a label with an empty dashed form is handled the same
        // way.
        if (nick.empty() || nicks.count(nick))
            nick = "option-" + std::to_string(i);
        nicks.insert(nick);
        values[i].value = static_cast<gint>(i);
        values[i].value_name = g_strdup(label.c_str());
        values[i].value_nick = g_strdup(nick.c_str());
    }
    // The extra zeroed entry allocated above ends the table, as GLib requires.
    return g_enum_register_static(typeName.c_str(), values);
}

std::string blurbText(const ParameterDescription& parameter) {
    return parameter.displayName + " (FFGL parameter \"" + parameter.name + "\")";
}

GParamSpec* makeSpec(const std::string& name, const ParameterDescription& parameter, const std::string& typePrefix) {
    const std::string blurb = blurbText(parameter);
    const char* nick = parameter.displayName.c_str();
    switch (parameter.kind) {
    case ParameterKind::Float:
        return g_param_spec_float(name.c_str(), nick, blurb.c_str(), parameter.min, parameter.max,
                                  parameter.defaultValue, kPropertyFlags);
    case ParameterKind::Integer: {
        // Clamping in double keeps the cast in range: float cannot represent INT_MAX exactly,
        // while double can. A maximum of 3e9 becomes 2147483647, and a fraction such as 2.7 is cut
        // to 2.
        const auto clampToInt = [](float v) { return static_cast<gint>(std::clamp<double>(v, INT_MIN, INT_MAX)); };
        return g_param_spec_int(name.c_str(), nick, blurb.c_str(), clampToInt(parameter.min),
                                clampToInt(parameter.max), clampToInt(parameter.defaultValue), kPropertyFlags);
    }
    case ParameterKind::Boolean:
        return g_param_spec_boolean(name.c_str(), nick, blurb.c_str(), parameter.defaultValue >= 0.5f,
                                    kPropertyFlags);
    case ParameterKind::Event:
        return g_param_spec_boolean(name.c_str(), nick,
                                    (blurb + "; set to true to fire it once at the next frame").c_str(), FALSE,
                                    kPropertyFlags);
    case ParameterKind::Option: {
        // The prefix keeps equally named options of different effects from sharing one enum type.
        const GType type = registerOptionEnum(typePrefix + camelCaseName(parameter.name), parameter);
        // The default is the element's position, as the enum values are positions; the float the
        // plug-in expects is looked up when a value is stored.
        return g_param_spec_enum(name.c_str(), nick, blurb.c_str(), type, parameter.defaultOption, kPropertyFlags);
    }
    case ParameterKind::Text:
        return g_param_spec_string(name.c_str(), nick, blurb.c_str(), parameter.defaultText.c_str(),
                                   kPropertyFlags);
    case ParameterKind::Unsupported: break;
    }
    return nullptr;
}

}  // namespace

std::vector<EffectProperty> installEffectProperties(GObjectClass* klass, const EffectDescription& effect,
                                                    const std::string& typePrefix, guint firstId) {
    std::set<std::string> taken;
    guint count = 0;
    // Includes inherited properties, so a parameter cannot be given a name the base classes
    // already use. Only the array is freed; the specs belong to the class.
    GParamSpec** existing = g_object_class_list_properties(klass, &count);
    for (guint i = 0; i < count; ++i)
        taken.insert(existing[i]->name);
    g_free(existing);

    std::vector<EffectProperty> properties;
    for (const ParameterDescription& parameter : effect.parameters) {
        if (parameter.kind == ParameterKind::Unsupported)
            continue;
        const std::string name = propertyName(parameter.name, parameter.index, taken);
        GParamSpec* spec = makeSpec(name, parameter, typePrefix);
        // Ids follow the table, not the FFGL index. If parameter 1 of 0, 1 and 2 is unsupported,
        // parameters 0 and 2 get firstId and firstId + 1, leaving no gap.
        g_object_class_install_property(klass, firstId + static_cast<guint>(properties.size()), spec);
        // Keeps a pointer into effect.parameters, so that vector must neither change nor move
        // while the class exists.
        properties.push_back({spec, &parameter});
    }
    return properties;
}

// For an option, number is the element's value and option its position, so both describe the same
// choice.
ParameterValue defaultParameterValue(const ParameterDescription& parameter) {
    ParameterValue held;
    held.number = parameter.defaultValue;
    held.option = parameter.defaultOption;
    held.text = parameter.defaultText;
    return held;
}

void storeParameterValue(ParameterValue& held, const ParameterDescription& parameter, const GValue* value) {
    switch (parameter.kind) {
    case ParameterKind::Float: held.number = g_value_get_float(value); break;
    case ParameterKind::Integer: held.number = static_cast<float>(g_value_get_int(value)); break;
    case ParameterKind::Boolean:
    case ParameterKind::Event: held.number = g_value_get_boolean(value) ? 1.0f : 0.0f; break;
    case ParameterKind::Option: {
        const int last = static_cast<int>(parameter.options.size()) - 1;
        // With element values 0.0, 0.5 and 1.0, choosing position 1 stores option 1 and number
        // 0.5. Positions beyond the list are clamped to its ends.
        held.option = std::clamp(g_value_get_enum(value), 0, last);
        held.number = parameter.options[static_cast<size_t>(held.option)].value;
        break;
    }
    case ParameterKind::Text: {
        const char* text = g_value_get_string(value);
        // A string property may be set to null, which cannot be assigned to std::string, so it is
        // held as empty text.
        held.text = text ? text : "";
        break;
    }
    case ParameterKind::Unsupported: return;
    }
    // Set even if the value is unchanged, so setting an event to true again fires it again.
    held.pending = true;
}

void loadParameterValue(const ParameterValue& held, const ParameterDescription& parameter, GValue* value) {
    switch (parameter.kind) {
    case ParameterKind::Float: g_value_set_float(value, held.number); break;
    // Rounds instead of truncating, so a float just below 3 still reads as 3.
    case ParameterKind::Integer: g_value_set_int(value, static_cast<gint>(std::lround(held.number))); break;
    case ParameterKind::Boolean:
    case ParameterKind::Event: g_value_set_boolean(value, held.number >= 0.5f); break;
    case ParameterKind::Option: g_value_set_enum(value, held.option); break;
    case ParameterKind::Text: g_value_set_string(value, held.text.c_str()); break;
    case ParameterKind::Unsupported: break;
    }
}

// Passes on the plug-in's status for the caller to check. The caller must hold the effect's call
// mutex and a live instance. Options travel as the element's value in number, not as the position.
uint32_t sendParameterValue(const hostkit::PluginLibrary& library, uintptr_t instance,
                            const ParameterDescription& parameter, const ParameterValue& held) {
    if (parameter.kind == ParameterKind::Text)
        return library.setParameterText(instance, parameter.index, held.text.c_str());
    return library.setParameterFloat(instance, parameter.index, held.number);
}

}  // namespace gstffgl
