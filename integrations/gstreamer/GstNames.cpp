/*
 * Turns free-form names into identifiers. dashedName and camelCaseName treat every byte
 * std::isalnum rejects as a separator; elementName and propertyName build on dashedName and supply
 * a fallback when it returns nothing. The one piece of state is the caller's set of taken names,
 * so the order of calls decides which duplicate gets a suffix.
 */
#include "integrations/gstreamer/GstNames.h"

#include <cctype>

namespace gstffgl {
namespace {

bool isWordCharacter(char c) {
    // The cast matters where char is signed: a negative value other than EOF is undefined for
    // isalnum.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string dashedName(const std::string& text) {
    std::string result;
    bool pendingDash = false;
    for (char c : text) {
        if (!isWordCharacter(c)) {
            // The dash is only noted here and written before the next kept character, so a
            // trailing run adds none: "_Volume_ 3D" gives "volume-3d".
            pendingDash = !result.empty();
            continue;
        }
        if (pendingDash)
            result += '-';
        pendingDash = false;
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::string elementName(const std::string& pluginName, const std::string& uniqueId) {
    std::string dashed = dashedName(pluginName);
    if (dashed.empty())
        dashed = dashedName(uniqueId);
    return "ffgl-" + dashed;
}

std::string propertyName(const std::string& parameterName, unsigned index, std::set<std::string>& taken) {
    std::string base = dashedName(parameterName);
    if (base.empty())
        base = "parameter-" + std::to_string(index);
    else if (std::isdigit(static_cast<unsigned char>(base.front())))
        base = "p-" + base;
    std::string name = base;
    // Suffixes go on the base, not on the last try: with "mix" and "mix-2" taken the result is
    // "mix-3".
    for (int suffix = 2; taken.count(name) != 0; ++suffix)
        name = base + "-" + std::to_string(suffix);
    taken.insert(name);
    return name;
}

std::string displayName(const std::string& parameterName) {
    std::string result = parameterName;
    for (char& c : result)
        if (c == '_')
            c = ' ';
    return result;
}

std::string camelCaseName(const std::string& text) {
    std::string result;
    bool wordStart = true;
    for (char c : text) {
        if (!isWordCharacter(c)) {
            wordStart = true;
            continue;
        }
        // Only the first character changes case; the rest stays as written, so "FX mixer" gives
        // "FXMixer".
        result += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return result;
}

}  // namespace gstffgl
