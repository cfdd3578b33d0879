// The GStreamer plug-in "ffgl": one element per FFGL 2 effect found in the
// folders of FFGL_PLUGIN_PATH and beside the plug-in itself.
//
// A registry scan (often in gst-plugin-scanner, without any GL context) loads
// each library and describes it through prototype codes only. GStreamer
// caches the result and scans again only when FFGL_PLUGIN_PATH or a library
// in those folders changes. A library that cannot be loaded, has no
// plugMain or describes itself wrongly is skipped with a warning in the
// "ffgl" debug category (GST_DEBUG=ffgl:2 shows it).

#include "integrations/gstreamer/EffectElement.h"
#include "integrations/gstreamer/GstNames.h"
#include "integrations/gstreamer/LibrarySearch.h"
#include "integrations/gstreamer/LoadedEffect.h"

#include <gst/gst.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

GST_DEBUG_CATEGORY(gst_ffgl_debug);
#define GST_CAT_DEFAULT gst_ffgl_debug

namespace gstffgl {
namespace {

constexpr const char* kPathVariable = "FFGL_PLUGIN_PATH";

// Libraries stay loaded for the life of the process: the element types
// refer to them.
std::vector<std::unique_ptr<LoadedEffect>>& loadedEffects() {
    static auto* effects = new std::vector<std::unique_ptr<LoadedEffect>>;
    return *effects;
}

const LoadedEffect* effectNamed(const std::string& elementName) {
    for (const std::unique_ptr<LoadedEffect>& effect : loadedEffects())
        if (effect->elementName == elementName)
            return effect.get();
    return nullptr;
}

void registerLibrary(GstPlugin* plugin, const std::string& path) {
    auto effect = std::make_unique<LoadedEffect>();
    try {
        effect->library = std::make_unique<hostkit::PluginLibrary>(path);
        if (libraryRole(*effect->library) != LibraryRole::Effect) {
            GST_INFO("%s is not an FFGL effect (a source or mixer); no element", path.c_str());
            return;
        }
        effect->description = describeEffect(*effect->library);
    } catch (const std::exception& error) {
        GST_WARNING("skipped %s", error.what());
        return;
    }
    effect->elementName = elementName(effect->description.name, effect->description.uniqueId);
    effect->typeName = "GstFfgl" + camelCaseName(effect->elementName.substr(5));
    if (const LoadedEffect* earlier = effectNamed(effect->elementName)) {
        GST_WARNING("skipped %s: %s comes from %s already", path.c_str(), effect->elementName.c_str(),
                    earlier->description.path.c_str());
        return;
    }
    LoadedEffect& registered = *loadedEffects().emplace_back(std::move(effect));
    if (!registerEffectElement(plugin, registered)) {
        GST_WARNING("skipped %s: GStreamer refused the element %s", path.c_str(), registered.elementName.c_str());
        return;
    }
    GST_INFO("%s: %s with %zu parameters", path.c_str(), registered.elementName.c_str(),
             registered.description.parameters.size());
}

gboolean pluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(gst_ffgl_debug, "ffgl", 0, "FFGL effects as elements");
    const char* ownLibrary = gst_plugin_get_filename(plugin);
    const std::string ownFolder =
        ownLibrary ? std::filesystem::path(ownLibrary).parent_path().string() : std::string();

    // Scan again when the variable or a library in the folders changes.
    const char* variables[] = {kPathVariable, nullptr};
    const char* folders[] = {ownFolder.c_str(), nullptr};
    const char* suffixes[] = {".so", nullptr};
    gst_plugin_add_dependency(plugin, variables, ownFolder.empty() ? nullptr : folders, suffixes,
                              GST_PLUGIN_DEPENDENCY_FLAG_FILE_NAME_IS_SUFFIX);

    const std::vector<std::string> libraries = candidateLibraries(
        searchFolders(g_getenv(kPathVariable), ownFolder), ownFolder, ownLibrary ? ownLibrary : "");
    for (const std::string& path : libraries)
        registerLibrary(plugin, path);
    return TRUE;
}

}  // namespace
}  // namespace gstffgl

// GStreamer records PACKAGE as the plug-in's source module.
#define PACKAGE "tevlumeridge"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ffgl, "FFGL 2 effects as GL video filters",
                  gstffgl::pluginInit, "1.0", "Proprietary", "Tev Lumeridge", "Tev Lumeridge")
