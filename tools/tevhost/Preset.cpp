/*
 * Converts between preset files and parameter values. loadPreset() only turns JSON into NAME=VALUE
 * and NAME=KEYFRAMES texts and leaves names and ranges unchecked, while presetText() goes the
 * other way and reads the current values from a plug-in instance. The ordered JSON type keeps
 * members in file order on reading and in catalog order on writing. writeTextFile() puts a
 * finished text on disk.
 */
#include "tools/tevhost/Preset.h"

#include "tools/tevhost/CommandLine.h"
#include "tools/tevhost/OutputFiles.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tevhost {
namespace ffgl = hostkit::ffgl;
using Json = nlohmann::ordered_json;

namespace {

// Gives the text a user would type after the equals sign: "Light" stays as it is, true becomes
// "on" and 0.8 becomes "0.8". Null, arrays and nested objects are refused.
std::string valueText(const std::string& path, const std::string& name, const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "on" : "off";
    if (value.is_number())
        return value.dump();
    throw UsageError("preset " + path + ": the value of '" + name + "' must be a number, a label or true/false");
}

}  // namespace

Preset loadPreset(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw UsageError("cannot read preset " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << file.rdbuf();
    Json document;
    try {
        document = Json::parse(text.str());
    } catch (const Json::parse_error& error) {
        // nlohmann's message says where: "at line 3, column 5: ...".
        std::string reason = error.what();
        const size_t colon = reason.find("at line");
        throw UsageError("preset " + path + " is not valid JSON: " +
                         (colon == std::string::npos ? reason : reason.substr(colon)));
    }
    if (!document.is_object())
        throw UsageError("preset " + path + " must be a JSON object of parameter values");
    Preset preset;
    // Only an object counts as the wrapper. Otherwise the whole document is taken as the values,
    // and each of its members becomes an assignment: { "Slits": 40 } gives "Slits=40".
    const bool wrapped = document.contains("parameters") && document["parameters"].is_object();
    const Json& values = wrapped ? document["parameters"] : document;
    for (const auto& [name, value] : values.items())
        preset.assignments.push_back(name + "=" + valueText(path, name, value));
    if (wrapped && document.contains("animate")) {
        if (!document["animate"].is_object())
            throw UsageError("preset " + path + ": \"animate\" must be an object of NAME: \"TIME:VALUE,...\"");
        for (const auto& [name, keys] : document["animate"].items()) {
            if (!keys.is_string())
                throw UsageError("preset " + path + ": the keyframes of '" + name + "' must be a text such as \"0s:20,4s:80\"");
            preset.animations.push_back(name + "=" + keys.get<std::string>());
        }
    }
    return preset;
}

std::string presetText(const std::string& pluginName, const hostkit::PluginLibrary& plugin, uintptr_t instance,
                       const ParameterCatalog& catalog,
                       const std::vector<std::pair<std::string, std::string>>& animations) {
    Json document;
    document["plugin"] = pluginName;
    Json values = Json::object();
    for (const ParameterDescription& parameter : catalog.parameters()) {
        switch (parameter.type) {
        case ffgl::kTypeText:
        case ffgl::kTypeFile: {
            const char* text = plugin.getParameterText(instance, parameter.index);
            // A JSON string cannot be built from a null pointer, so null is stored as an empty
            // text.
            values[parameter.name] = text != nullptr ? text : "";
            break;
        }
        // Buffers and events get no entry, so loading the preset does not touch them.
        case ffgl::kTypeBuffer:
        case ffgl::kTypeEvent: break;
        case ffgl::kTypeOption:
            values[parameter.name] =
                ParameterCatalog::formatValue(parameter, plugin.getParameterFloat(instance, parameter.index));
            break;
        case ffgl::kTypeBoolean:
            values[parameter.name] = plugin.getParameterFloat(instance, parameter.index) != 0.0f;
            break;
        default: {
            // Shortest text that reads back as the same float.
            const float value = plugin.getParameterFloat(instance, parameter.index);
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
            // Tries one digit, then two, and so on: 0.25 fails as "0.2" and stops at "0.25". Nine
            // significant digits identify any finite float, so the last round is enough for those.
            for (int digits = 1; digits <= 9; ++digits) {
                std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
                if (std::strtof(text, nullptr) == value)
                    break;
            }
            // Parsing the short text keeps it short. Storing the float itself would widen it to
            // double and write 0.1 as 0.10000000149011612.
            values[parameter.name] = Json::parse(text);
            break;
        }
        }
    }
    document["parameters"] = values;
    if (!animations.empty()) {
        Json animate = Json::object();
        // If a name occurs twice, the later keyframes replace the earlier ones.
        for (const auto& [name, keys] : animations)
            animate[name] = keys;
        document["animate"] = animate;
    }
    return document.dump(2) + "\n";
}

void writeTextFile(const std::string& path, const std::string& text) {
    prepareOutputLocation(path);
    const std::string temporary = temporarySibling(path);
    try {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing flushes the buffered text, so a full disk shows in the stream state before the
        // temporary file is committed to the real path.
        file.close();
        if (!file)
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        commitFile(temporary, path);
    } catch (...) {
        // Also reached when commitFile() throws, so no failure after this try begins skips the
        // clean-up; the caller still gets the first error.
        removeQuietly(temporary);
        throw;
    }
}

}  // namespace tevhost
