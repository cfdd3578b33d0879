// tevhost info: the plug-in's descriptor, one table of its parameters and a
// line on what each does (tevhost's own guide, ParameterGuide.h); --json
// gives the same for scripts.

#include "hostkit/GLContext.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/ParameterCatalog.h"
#include "tools/tevhost/ParameterGuide.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tevhost {
namespace ffgl = hostkit::ffgl;

namespace {

// An unknown type code is shown as its number, so a plug-in of another kind still gets a readable
// report.
std::string typeOfPlugin(uint32_t type) {
    switch (type) {
    case ffgl::kPluginEffect: return "effect";
    case ffgl::kPluginSource: return "source";
    case ffgl::kPluginMixer: return "mixer";
    default: return "type " + std::to_string(type);
    }
}

// Four bytes shown as text, with anything unprintable escaped.
std::string printableId(const char* id) {
    // Exactly four bytes are read and no terminator is looked for, so a zero byte inside the ID
    // appears as \x00 instead of ending the text early.
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Going through unsigned char keeps a byte such as 0xE9 positive where char is signed;
        // sign-extended, it would print as FFFFFFE9.
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (c >= 32 && c < 127) {
            text += static_cast<char>(c);
        } else {
            // An escape is four characters and a terminator, so eight bytes are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

// Fills the last table column according to the type: option labels in catalog order, nothing for
// types where a range tells the user nothing, and otherwise the limits, so a minimum of 0 and a
// maximum of 1 give "0 .. 1".
std::string rangeOrOptions(const ParameterDescription& parameter) {
    if (parameter.type == ffgl::kTypeOption) {
        std::string labels;
        for (const ParameterOption& option : parameter.options)
            labels += (labels.empty() ? "" : ", ") + option.label;
        return labels;
    }
    if (parameter.type == ffgl::kTypeText || parameter.type == ffgl::kTypeFile || parameter.type == ffgl::kTypeBoolean ||
        parameter.type == ffgl::kTypeEvent)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%g .. %g", static_cast<double>(parameter.min), static_cast<double>(parameter.max));
    return text;
}

// Text defaults are quoted so that an empty one shows as a pair of quotes rather than as a blank
// cell. Everything else goes through formatValue(), which gives an option's label or on/off where
// it can.
std::string defaultOf(const ParameterDescription& parameter) {
    if (parameter.type == ffgl::kTypeText || parameter.type == ffgl::kTypeFile)
        return "\"" + parameter.defaultText + "\"";
    return ParameterCatalog::formatValue(parameter, parameter.defaultValue);
}

// Builds the entry in the order the keys are assigned, which ordered_json keeps in the output. The
// keys between "type" and "visible" depend on the parameter type, so a script has to look at
// "type" before it reads "min" or "options".
nlohmann::ordered_json parameterJson(const ParameterDescription& parameter) {
    nlohmann::ordered_json entry;
    entry["index"] = parameter.index;
    entry["name"] = parameter.name;
    entry["display_name"] = parameter.displayName;
    entry["type"] = ParameterCatalog::typeName(parameter.type);
    if (parameter.type == ffgl::kTypeText || parameter.type == ffgl::kTypeFile) {
        entry["default"] = parameter.defaultText;
    } else if (parameter.type == ffgl::kTypeOption) {
        // The default is given both as a label and as a number: formatValue() falls back to the
        // number as text when no option has that value, while default_value is numeric in either
        // case.
        entry["default"] = ParameterCatalog::formatValue(parameter, parameter.defaultValue);
        entry["default_value"] = parameter.defaultValue;
        // Starting from an explicit array makes an option parameter without elements report []
        // instead of lacking the key.
        entry["options"] = nlohmann::ordered_json::array();
        for (const ParameterOption& option : parameter.options)
            entry["options"].push_back({{"label", option.label}, {"value", option.value}});
    } else if (parameter.type == ffgl::kTypeBoolean) {
        // Scripts get a real JSON boolean here, where the table prints on or off; any non-zero
        // default counts as true.
        entry["default"] = parameter.defaultValue != 0.0f;
    } else {
        entry["default"] = parameter.defaultValue;
        entry["min"] = parameter.min;
        entry["max"] = parameter.max;
    }
    entry["visible"] = parameter.visible;
    // The guide is looked up by the parameter's own name, not by its display name, which may be
    // empty.
    entry["description"] = describeParameter(parameter.name);
    return entry;
}

}  // namespace

// Prints the report to standard output and answers 0; a missing descriptor is thrown as an
// exception instead. The context is declared before the plug-in, so on every way out the plug-in
// object is destroyed first, while the context object still exists.
int runInfo(const std::string& pluginPath, bool json) {
    const std::string path = pluginPath.empty() ? defaultPluginPath() : pluginPath;
    hostkit::GLContext context;
    context.makeCurrent();
    std::unique_ptr<hostkit::PluginLibrary> plugin = loadPlugin(path);

    const ffgl::PluginInfoStruct* info = plugin->info();
    if (info == nullptr)
        throw std::runtime_error("plug-in " + path + " has no descriptor (FF_GET_INFO answered nothing)");
    // The extended descriptor is optional: when it is null, both forms of the report leave out the
    // version and the descriptive texts.
    const ffgl::PluginExtendedInfoStruct* extended = plugin->extendedInfo();

    // Display names belong to instances, so one small instance is made.
    const ffgl::FFGLViewportStruct viewport{0, 0, 64, 36};
    const uintptr_t instance = plugin->instantiate(viewport);
    // The warning goes to stderr so that standard output stays parseable with --json. The run
    // continues, because names, types and defaults can be read without an instance.
    if (instance == 0)
        std::fprintf(stderr, "tevhost: warning: plug-in refused to instantiate; display names are not shown\n");
    // The catalog asks the instance for display names, visibility and option labels while it is
    // being constructed, so it has to be built before the instance is given back.
    ParameterCatalog catalog(*plugin, instance);
    if (instance != 0)
        plugin->deinstantiate(instance);

    // The JSON branch is complete in itself: it deinitialises the plug-in and returns, so nothing
    // from the table below can end up in the same output.
    if (json) {
        nlohmann::ordered_json report;
        report["plugin"] = path;
        report["id"] = printableId(info->PluginUniqueID);
        report["name"] = pluginName(*plugin);
        report["type"] = typeOfPlugin(info->PluginType);
        report["api"] = std::to_string(info->APIMajorVersion) + "." + std::to_string(info->APIMinorVersion);
        if (extended != nullptr) {
            report["version"] =
                std::to_string(extended->PluginMajorVersion) + "." + std::to_string(extended->PluginMinorVersion);
            // Null texts become empty strings, so these keys are present whenever the extended
            // descriptor is.
            report["description"] = extended->Description != nullptr ? extended->Description : "";
            report["about"] = extended->About != nullptr ? extended->About : "";
        }
        // A braced list of string and value pairs becomes a JSON object, so this yields "min" and
        // "max" keys and not nested arrays.
        report["inputs"] = {{"min", plugin->pluginCaps(ffgl::kCapMinimumInputFrames)},
                            {"max", plugin->pluginCaps(ffgl::kCapMaximumInputFrames)}};
        report["parameters"] = nlohmann::ordered_json::array();
        for (const ParameterDescription& parameter : catalog.parameters())
            report["parameters"].push_back(parameterJson(parameter));
        std::printf("%s\n", report.dump(2).c_str());
        plugin->deinitialise();
        return 0;
    }

    std::printf("Plug-in      %s\n", path.c_str());
    std::printf("ID           %s\n", printableId(info->PluginUniqueID).c_str());
    std::printf("Name         %s\n", pluginName(*plugin).c_str());
    std::printf("Type         %s\n", typeOfPlugin(info->PluginType).c_str());
    std::printf("API          FFGL %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
    if (extended != nullptr) {
        std::printf("Version      %u.%u\n", extended->PluginMajorVersion, extended->PluginMinorVersion);
        // An empty text is skipped like a null one, since a heading with nothing after it would
        // not help a reader.
        if (extended->Description != nullptr && extended->Description[0] != '\0')
            std::printf("Description  %s\n", extended->Description);
        if (extended->About != nullptr && extended->About[0] != '\0')
            std::printf("About        %s\n", extended->About);
    }
    std::printf("Inputs       %u to %u\n", plugin->pluginCaps(ffgl::kCapMinimumInputFrames),
                plugin->pluginCaps(ffgl::kCapMaximumInputFrames));

    struct Row {
        std::string cells[6];
    };
    std::vector<Row> rows;
    // The headings are an ordinary first row, so they take part in the width calculation and are
    // padded by the same code as the data.
    rows.push_back({{"#", "Name", "Display name", "Type", "Default", "Range or options"}});
    for (const ParameterDescription& parameter : catalog.parameters())
        rows.push_back({{std::to_string(parameter.index), parameter.name, parameter.displayName,
                         ParameterCatalog::typeName(parameter.type), defaultOf(parameter),
                         rangeOrOptions(parameter)}});
    // Each width is the longest cell of its column, headings included, which is why the padding
    // subtractions below cannot wrap below zero.
    size_t widths[6] = {};
    for (const Row& row : rows)
        for (int c = 0; c < 6; ++c)
            widths[c] = std::max(widths[c], row.cells[c].size());

    std::printf("\n%u parameters\n", static_cast<unsigned>(catalog.parameters().size()));
    for (const Row& row : rows) {
        std::string line;
        // The index column is aligned right and the next four left; the last is not padded. With a
        // width of 2, index 7 becomes " 7" and lines up with 10.
        for (int c = 0; c < 6; ++c) {
            std::string cell = row.cells[c];
            if (c == 0)
                cell = std::string(widths[0] - cell.size(), ' ') + cell;
            else if (c < 5)
                cell += std::string(widths[c] - cell.size(), ' ');
            line += cell + (c < 5 ? "  " : "");
        }
        // An empty last cell would otherwise leave the padding and separators of the columns
        // before it at the end of the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }

    // What each does: one line per parameter, aligned after the names.
    bool anyDescription = false;
    // The section is printed only if the guide knows at least one parameter; for a plug-in it does
    // not cover at all, the list would be nothing but dashes.
    for (const ParameterDescription& parameter : catalog.parameters())
        anyDescription = anyDescription || !describeParameter(parameter.name).empty();
    if (anyDescription) {
        std::printf("\nWhat they do\n");
        for (const ParameterDescription& parameter : catalog.parameters()) {
            const std::string description = describeParameter(parameter.name);
            // The Name column's width from the table is used again, so both lists align; the * in
            // the format takes an int, hence the cast.
            std::printf("%-*s  %s\n", static_cast<int>(widths[1]), parameter.name.c_str(),
                        description.empty() ? "-" : description.c_str());
        }
    }
    plugin->deinitialise();
    return 0;
}

}  // namespace tevhost
