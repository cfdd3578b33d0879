#pragma once
// One line per parameter of Tev Lumeridge: what it does, its unit and what
// it needs to matter. The plug-in's descriptor has no room for such text, so
// tevhost keeps its own table, keyed by parameter name; a parameter of
// another plug-in simply has no description.

#include <string>

namespace tevhost {

// The description of the parameter with this name, or empty.
std::string describeParameter(const std::string& name);

}  // namespace tevhost
