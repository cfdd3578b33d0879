#pragma once
// Where FFGL libraries are looked for: every folder of FFGL_PLUGIN_PATH, in
// order, then the folder the GStreamer plug-in itself was loaded from.
//
// Only the file names are looked at here; nothing is loaded.

#include <string>
#include <vector>

namespace gstffgl {

// The folders of a search-path value (colon-separated, empty entries
// ignored) followed by `ownFolder` (ignored when empty).
std::vector<std::string> searchFolders(const char* pathVariable, const std::string& ownFolder);

// The shared libraries (names ending in ".so") in `folders`: folder by
// folder, by file name within a folder. A library reached twice (a folder
// listed twice, a symbolic link) is listed once, at its first place.
// `ownLibrary` itself is left out, and in `ownFolder` so are other GStreamer
// plug-ins (names starting with "libgst"), which share that folder by
// convention. Folders that do not exist are passed over.
std::vector<std::string> candidateLibraries(const std::vector<std::string>& folders, const std::string& ownFolder,
                                            const std::string& ownLibrary);

}  // namespace gstffgl
