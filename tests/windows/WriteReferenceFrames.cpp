// Renders every scenario of RenderScenarios.h through the Linux module and
// writes one reference file per scenario into the folder named on the command
// line, for the Windows test program to compare against.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "RenderScenarios.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tev_reference_frames FOLDER\n");
        return 2;
    }
    // The frames must follow host time, not the wall clock, to repeat.
    setenv("FX_DEMO_CLOCK", "1", 1);
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const render_scenarios::Scenario& scenario : render_scenarios::scenarios()) {
            const auto frames = render_scenarios::render(scenario);
            const std::filesystem::path file = folder / (std::string(scenario.name) + ".rgba");
            render_scenarios::writeFrames(file.string(), frames);
            std::printf("wrote %zu frames of %dx%d to %s\n", frames.size(), scenario.width, scenario.height,
                        file.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tev_reference_frames: %s\n", error.what());
        return 1;
    }
    return 0;
}
