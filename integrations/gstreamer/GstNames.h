#pragma once
// How FFGL names become GStreamer names. Element and property names are
// lower case with dashes ("Tev Lumeridge" -> "ffgl-tev-lumeridge",
// "Volume_3D" -> "volume-3d"), so they read like every other GStreamer name
// and can be typed on a gst-launch-1.0 line. Type names are CamelCase
// ("GstFfglTevLumeridge").

#include <set>
#include <string>

namespace gstffgl {

// Lower-case ASCII letters and digits of `text`, every run of other
// characters replaced by one dash, no dash at either end. Empty when `text`
// has no letter or digit.
std::string dashedName(const std::string& text);

// "ffgl-" plus the dashed plug-in name; the dashed unique ID when the name
// has no letter or digit.
std::string elementName(const std::string& pluginName, const std::string& uniqueId);

// A property name for a parameter that is not yet in `taken`: the dashed
// parameter name ("parameter-N" when it has no letter or digit, "p-" in
// front when it starts with a digit, since GLib names start with a letter),
// with "-2", "-3"... appended while it collides. The result is added to
// `taken`.
std::string propertyName(const std::string& parameterName, unsigned index, std::set<std::string>& taken);

// The parameter name as a host shows it: underscores as blanks.
std::string displayName(const std::string& parameterName);

// The words of `text` (runs of letters and digits), each with its first
// letter in upper case, joined: "Tev Lumeridge" -> "TevLumeridge".
std::string camelCaseName(const std::string& text);

}  // namespace gstffgl
