// Records the reference frames: renders every scene of ReferenceScenes.h
// through the plug-in library given and writes one PNG per scene. Run through
// the script `record` next to this file, which builds the library from the
// commit the references must come from.
//
//   reference_record --plugin PATH --out FOLDER [SCENE...]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "ReferenceScenes.h"

int main(int argc, char** argv)
{
    std::string pluginPath, outFolder;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--plugin" && i + 1 < argc)
            pluginPath = argv[++i];
        else if (argument == "--out" && i + 1 < argc)
            outFolder = argv[++i];
        else if (!argument.empty() && argument[0] != '-')
            only.push_back(argument);
        else {
            std::fprintf(stderr, "reference_record: unknown option %s\n", argument.c_str());
            return 2;
        }
    }
    if (pluginPath.empty() || outFolder.empty()) {
        std::fprintf(stderr, "usage: reference_record --plugin PATH --out FOLDER [SCENE...]\n");
        return 2;
    }
    // The shader clock follows the host time, so renders repeat exactly.
    setenv("FX_DEMO_CLOCK", "1", 1);

    try {
        hostkit::GLContext context;
        context.makeCurrent();
        hostkit::PluginLibrary plugin(pluginPath);
        size_t done = 0;
        for (const reference::Scene& scene : reference::scenes()) {
            bool wanted = only.empty();
            for (const std::string& name : only)
                wanted = wanted || name == scene.name;
            if (!wanted)
                continue;
            const std::string path = outFolder + "/" + reference::referenceFileName(scene);
            std::printf("[%zu] %s (%dx%d)\n", ++done, scene.name.c_str(), scene.width, scene.height);
            std::fflush(stdout);
            if (!reference::writePng(path, reference::renderScene(plugin, scene))) {
                std::fprintf(stderr, "reference_record: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        if (done == 0) {
            std::fprintf(stderr, "reference_record: no scene matched\n");
            return 2;
        }
        plugin.deinitialise();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reference_record: %s\n", error.what());
        return 1;
    }
    return 0;
}
