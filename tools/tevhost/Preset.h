#pragma once
// Presets: a set of parameter values in a JSON file.
//
//   { "plugin": "Tev Lumeridge",
//     "parameters": { "Slits": 40, "Material": "Light", "Volume_3D": 0.8 },
//     "animate": { "Slits": "0s:20,4s:80" } }
//
// Names may be names, display names or loose spellings, values numbers, option
// labels or on/off, exactly as for --set. A file that is just the
// "parameters" object is read as well. "animate" is optional.

#include "tools/tevhost/ParameterCatalog.h"

#include <string>
#include <utility>
#include <vector>

namespace tevhost {

struct Preset {
    // NAME=VALUE assignments, in file order, ready for ParameterCatalog::resolve.
    std::vector<std::string> assignments;
    // NAME=KEYFRAMES texts for Animation.
    std::vector<std::string> animations;
};

// Reads a preset file. Throws UsageError naming the file for unreadable or
// malformed files; names are checked when the assignments are resolved.
Preset loadPreset(const std::string& path);

// The preset of an instance as it is now: the current value of every
// parameter (read back from the instance), and the animations as given
// (name and keyframe text).
std::string presetText(const std::string& pluginName, const hostkit::PluginLibrary& plugin, uintptr_t instance,
                       const ParameterCatalog& catalog,
                       const std::vector<std::pair<std::string, std::string>>& animations);

// Writes text to path under a temporary name renamed when complete. Throws
// std::runtime_error "cannot write PATH: reason".
void writeTextFile(const std::string& path, const std::string& text);

}  // namespace tevhost
