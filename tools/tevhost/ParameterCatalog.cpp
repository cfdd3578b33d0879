/*
 * Reads a plug-in's parameters once, in the constructor, and answers everything afterwards from
 * that list without calling the plug-in again. A "NAME=VALUE" text goes through resolve(), which
 * splits it, lets find() look up the name and converts the value according to the parameter's type
 * into a number or a text with the parameter's index. formatValue() goes the other way, from a
 * number to a label, on/off or plain digits. Exact matches come before loose ones throughout, and
 * input that cannot be understood ends in a UsageError that names the valid choices where there is
 * a list of them.
 */
#include "tools/tevhost/ParameterCatalog.h"

#include "tools/tevhost/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tevhost {
namespace ffgl = hostkit::ffgl;

namespace {

// Lower case, blanks and underscores alike: the loose form of a name.
std::string loose(const std::string& text) {
    std::string result;
    // The loop variable is unsigned char because tolower() must not be given negative values.
    // "Glow_Size" and "glow size" both become "glow size".
    for (unsigned char c : text)
        result += (c == '_') ? ' ' : static_cast<char>(std::tolower(c));
    return result;
}

std::string joined(const std::vector<std::string>& items) {
    std::string result;
    for (const std::string& item : items) {
        if (!result.empty())
            result += ", ";
        result += item;
    }
    return result;
}

// Accepts a text only if strtof() consumes all of it and the result is finite: "0.5" passes, while
// "0.5x", "nan", "1e99" and an empty text give no value.
std::optional<float> parseNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof() sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string formatNumber(float value) {
    char text[32];
    // %g keeps six significant digits, so the float nearest to 0.1 prints as 0.1 and not as
    // 0.100000001.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

bool isTextType(uint32_t type) {
    return type == ffgl::kTypeText || type == ffgl::kTypeFile;
}

}  // namespace

// Works with instance 0 as well: display names and visibility then keep the defaults of
// ParameterDescription.
ParameterCatalog::ParameterCatalog(const hostkit::PluginLibrary& plugin, uintptr_t instance) {
    const uint32_t count = plugin.numParameters();
    // The failure code arrives in place of a count, so it has to be caught before the loop takes
    // it for a number of parameters.
    if (count == ffgl::kFail)
        throw std::runtime_error("plug-in " + plugin.path() + " cannot tell its parameters (initialisation failed)");
    for (uint32_t index = 0; index < count; ++index) {
        ParameterDescription parameter;
        parameter.index = index;
        const char* name = plugin.parameterName(index);
        parameter.name = name ? name : "";
        parameter.type = plugin.parameterType(index);
        // Only one of the two defaults is filled in, depending on the type; readers have to check
        // the type before choosing which to use.
        if (isTextType(parameter.type)) {
            const char* text = plugin.parameterDefaultText(index);
            parameter.defaultText = text ? text : "";
        } else {
            parameter.defaultValue = plugin.parameterDefaultFloat(index);
        }
        plugin.range(index, parameter.min, parameter.max);
        if (parameter.type == ffgl::kTypeOption) {
            const uint32_t elements = plugin.numParameterElements(instance, index);
            // The failure code is tested here too, so a plug-in that cannot count its elements
            // yields an empty option list instead of a near-endless loop.
            for (uint32_t element = 0; element < elements && elements != ffgl::kFail; ++element) {
                const char* label = plugin.parameterElementName(instance, index, element);
                parameter.options.push_back(
                    {label ? label : "", plugin.parameterElementDefaultFloat(instance, index, element)});
            }
        }
        if (instance != 0) {
            parameter.displayName = plugin.parameterDisplayName(instance, index);
            parameter.visible = plugin.parameterVisibility(instance, index) == 1;
        }
        parameters_.push_back(std::move(parameter));
    }
}

// Searches in three passes: exact name, exact display name, then the loose form of both. With
// parameters "Glow Size" and "glow_size", the text "glow_size" therefore finds the second although
// the first also matches loosely. Within a pass the lowest index wins. The pointer leads into
// parameters_ and is valid only as long as the catalog; null means no match.
const ParameterDescription* ParameterCatalog::find(const std::string& name) const {
    for (const ParameterDescription& parameter : parameters_)
        if (parameter.name == name)
            return &parameter;
    for (const ParameterDescription& parameter : parameters_)
        if (!parameter.displayName.empty() && parameter.displayName == name)
            return &parameter;
    const std::string wanted = loose(name);
    for (const ParameterDescription& parameter : parameters_)
        if (loose(parameter.name) == wanted || (!parameter.displayName.empty() && loose(parameter.displayName) == wanted))
            return &parameter;
    return nullptr;
}

ParameterValue ParameterCatalog::resolve(const std::string& assignment) const {
    // Only the first equals sign separates, so "Title=a=b" sets Title to "a=b". An empty value is
    // let through to the type's own rules, but an empty name is refused.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError("--set expects NAME=VALUE, got '" + assignment + "'");
    const std::string name = assignment.substr(0, equals);
    const std::string text = assignment.substr(equals + 1);

    const ParameterDescription* parameter = find(name);
    if (parameter == nullptr) {
        std::vector<std::string> names;
        for (const ParameterDescription& candidate : parameters_)
            names.push_back(candidate.name);
        throw UsageError("unknown parameter '" + name + "'; valid names: " + joined(names));
    }

    ParameterValue value;
    value.index = parameter->index;
    // Messages use the plug-in's own name for the parameter, even if the user typed its display
    // name or a loose form.
    const std::string& label = parameter->name;

    switch (parameter->type) {
    case ffgl::kTypeText:
    case ffgl::kTypeFile:
        value.isText = true;
        value.text = text;
        return value;
    case ffgl::kTypeBuffer:
        throw UsageError("parameter '" + label + "' is a buffer and cannot be set from the command line");
    case ffgl::kTypeOption: {
        // An exact label wins over a loose one, and either wins over a number. If an option
        // labelled "2" has the value 0, the text "2" selects it and gives 0.
        for (const ParameterOption& option : parameter->options)
            if (option.label == text) {
                value.number = option.value;
                return value;
            }
        for (const ParameterOption& option : parameter->options)
            if (loose(option.label) == loose(text)) {
                value.number = option.value;
                return value;
            }
        // A number has to equal the value of one of the options; it is not a position in the list.
        // With values 0, 0.5 and 1, "0.5" is accepted and "2" is refused with the list of labels.
        if (std::optional<float> number = parseNumber(text)) {
            for (const ParameterOption& option : parameter->options)
                if (option.value == *number) {
                    value.number = *number;
                    return value;
                }
        }
        std::vector<std::string> labels;
        for (const ParameterOption& option : parameter->options)
            labels.push_back(option.label);
        throw UsageError("parameter '" + label + "' has no option '" + text + "'; options: " + joined(labels));
    }
    case ffgl::kTypeBoolean: {
        // The loose form makes "ON" and "True" acceptable; other numbers, such as "0.5", are
        // refused.
        const std::string word = loose(text);
        if (word == "on" || word == "true" || word == "yes" || word == "1") {
            value.number = 1.0f;
            return value;
        }
        if (word == "off" || word == "false" || word == "no" || word == "0") {
            value.number = 0.0f;
            return value;
        }
        throw UsageError("parameter '" + label + "' is on or off, got '" + text + "'");
    }
    // Takes in all remaining types, events, colour components and integers among them, as plain
    // numbers.
    default: {
        std::optional<float> number = parseNumber(text);
        if (!number)
            throw UsageError("parameter '" + label + "' takes a number, got '" + text + "'");
        value.number = *number;
        // A value outside the range is passed on unchanged with a warning, not clamped or refused:
        // with a range of 0 to 1, "1.5" still gives 1.5. The limits themselves are inside.
        if (*number < parameter->min || *number > parameter->max)
            value.warning = "value " + text + " for '" + label + "' is outside its range " +
                            formatNumber(parameter->min) + " to " + formatNumber(parameter->max);
        return value;
    }
    }
}

std::string ParameterCatalog::typeName(uint32_t type) {
    switch (type) {
    case ffgl::kTypeBoolean: return "boolean";
    case ffgl::kTypeEvent: return "event";
    case ffgl::kTypeRed: return "red";
    case ffgl::kTypeGreen: return "green";
    case ffgl::kTypeBlue: return "blue";
    case ffgl::kTypeStandard: return "standard";
    case ffgl::kTypeOption: return "option";
    case ffgl::kTypeBuffer: return "buffer";
    case ffgl::kTypeInteger: return "integer";
    case ffgl::kTypeFile: return "file";
    case ffgl::kTypeText: return "text";
    case ffgl::kTypeHue: return "hue";
    case ffgl::kTypeSaturation: return "saturation";
    case ffgl::kTypeBrightness: return "brightness";
    case ffgl::kTypeAlpha: return "alpha";
    // A type code without a name here stays identifiable by its number.
    default: return "type " + std::to_string(type);
    }
}

std::string ParameterCatalog::formatValue(const ParameterDescription& parameter, float value) {
    if (parameter.type == ffgl::kTypeOption) {
        // Values are compared exactly and the first equal option gives the label; a value that
        // belongs to no option is printed as a number, so it is not hidden.
        for (const ParameterOption& option : parameter.options)
            if (option.value == value)
                return option.label;
        return formatNumber(value);
    }
    if (parameter.type == ffgl::kTypeBoolean)
        return value != 0.0f ? "on" : "off";
    return formatNumber(value);
}

}  // namespace tevhost
