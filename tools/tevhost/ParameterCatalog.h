#pragma once
// What a plug-in says about its parameters, read once through the ABI, and
// the translation of "--set NAME=VALUE" into values for it.
//
// Names are matched exactly first, then by display name, then ignoring case
// with blanks and underscores treated alike, so "Render_Scale",
// "Render Scale" and "render scale" all name the same parameter. An option
// parameter takes one of its labels (matched the same way) or its element
// value as a number.

#include "hostkit/PluginLibrary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevhost {

struct ParameterOption {
    std::string label;
    float value = 0.0f;
};

struct ParameterDescription {
    uint32_t index = 0;
    std::string name;
    std::string displayName;
    uint32_t type = 0;
    float defaultValue = 0.0f;
    std::string defaultText;  // text and file parameters
    float min = 0.0f;
    float max = 1.0f;
    std::vector<ParameterOption> options;  // option parameters
    bool visible = true;
};

// A value ready to send: a float, or text for text and file parameters.
struct ParameterValue {
    uint32_t index = 0;
    bool isText = false;
    float number = 0.0f;
    std::string text;
    // Set when the value is accepted but looks like a mistake (outside the
    // published range); the host prints it and goes on.
    std::string warning;
};

class ParameterCatalog {
public:
    // Reads every parameter. The display names need an instance (code 51);
    // with instance 0 they stay empty.
    ParameterCatalog(const hostkit::PluginLibrary& plugin, uintptr_t instance);

    const std::vector<ParameterDescription>& parameters() const { return parameters_; }

    // Translates "NAME=VALUE". Throws UsageError (a command-line mistake)
    // with a one-line message that lists the valid names or labels when it
    // cannot.
    ParameterValue resolve(const std::string& assignment) const;

    // "standard", "option", ... for a type code.
    static std::string typeName(uint32_t type);
    // How a value of this parameter reads: the option's label, on/off, or
    // the number.
    static std::string formatValue(const ParameterDescription& parameter, float value);

private:
    const ParameterDescription* find(const std::string& name) const;

    std::vector<ParameterDescription> parameters_;
};

}  // namespace tevhost
