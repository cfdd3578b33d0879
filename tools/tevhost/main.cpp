// tevhost: a headless FFGL 2 host. It describes a plug-in (info), renders an
// input through it into pictures or a video (render), and measures it
// (bench), all on an OpenGL context without a window.

#include "tools/tevhost/Commands.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/Progress.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>

namespace {

void addSettingOption(CLI::App& command, std::vector<std::string>& settings) {
    command
        .add_option("--set", settings,
                    "NAME=VALUE: a parameter by name or display name; an option parameter also takes a label "
                    "(repeatable)")
        ->allow_extra_args(false);
}

}  // namespace

int main(int argc, char** argv) {
    // A vanished ffmpeg must be an error message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    tevhost::installInterruptHandlers();

    CLI::App app{"tevhost: renders, describes and benchmarks an FFGL 2 effect headless (OpenGL through EGL)"};
    app.require_subcommand(1);
    // -q and --stats-period may also follow the command's name.
    app.fallthrough();
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "Prints no progress and no summary, only warnings and errors");
    double statsPeriod = 5.0;
    app.add_option("--stats-period", statsPeriod,
                   "Seconds between progress lines when standard error is not a terminal (default 5)");

    std::string infoPlugin;
    CLI::App* info = app.add_subcommand("info", "The plug-in's descriptor and its parameters");
    info->add_option("plugin", infoPlugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");

    tevhost::RenderOptions render;
    CLI::App* renderCommand = app.add_subcommand(
        "render",
        "Renders an input through the effect. With no arguments: the built-in demo scene, 1280x720, 4 s at 30 fps, "
        "into out/render/ as PNG frames. Set FX_DEMO_CLOCK=1 to make the effect's clock follow host time, so that "
        "videos play at the right speed and renders repeat exactly");
    renderCommand->add_option("plugin", render.plugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");
    renderCommand->add_option("-i,--input", render.input,
                              "A picture (PNG, JPEG), an image sequence (frames/%04d.png) or a video; "
                              "default: the built-in demo scene");
    renderCommand->add_option("-o,--output", render.output,
                              "A folder of PNG frames, one .png (the last frame), or a .mp4/.mov/.webm video; "
                              "default: out/render/ (out/render.png for one frame)");
    renderCommand->add_option("-s,--size", render.size, "WIDTHxHEIGHT; default: the input's size, 1280x720 for the demo");
    renderCommand->add_option("-r,--fps", render.framesPerSecond, "Frames per second (default 30)");
    CLI::Option* seconds = renderCommand->add_option("-t,--seconds", render.seconds, "Length in seconds");
    CLI::Option* frames = renderCommand->add_option("-n,--frames", render.frames, "Length in frames");
    seconds->excludes(frames);
    addSettingOption(*renderCommand, render.settings);
    renderCommand->add_option("--bpm", render.bpm, "Tempo for beat and bar phase (default 120)");
    renderCommand->add_option("--start", render.start, "Host time of the first frame in seconds (default 0)");
    renderCommand->add_option("--instances", render.instances,
                              "Chains K instances: the output of one is the input of the next (default 1)");
    renderCommand->add_flag("--pow2-input", render.powerOfTwoInput,
                            "Uploads the input into power-of-two textures, as some hosts do");
    renderCommand->add_option("--contact-sheet", render.contactSheet,
                              "Also writes a PNG showing a few frames of the render side by side");
    renderCommand->add_option("--contact-frames", render.contactFrames, "Frames on the contact sheet (default 8)");

    tevhost::BenchOptions bench;
    CLI::App* benchCommand =
        app.add_subcommand("bench", "Milliseconds per frame of the effect beside a pass-through copy at the same size");
    benchCommand->add_option("plugin", bench.plugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");
    benchCommand->add_option("-i,--input", bench.input, "Input as for render; default: the built-in demo scene");
    benchCommand->add_option("-s,--size", bench.size, "WIDTHxHEIGHT (default 1280x720)");
    benchCommand->add_option("-n,--frames", bench.frames, "Measured frames (default 60)");
    benchCommand->add_option("--warm-up", bench.warmUp, "Frames rendered before measuring (default 5)");
    addSettingOption(*benchCommand, bench.settings);
    benchCommand->add_flag("--json", bench.json,
                           "Prints the figures as JSON on standard output (per row: wall, CPU and GPU ms per frame, "
                           "fps, ratio to the copy, size, settings) instead of the table");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "tevhost: error: %s (see tevhost --help)\n", error.what());
        return 2;
    }

    tevhost::progressStyle().quiet = quiet;
    tevhost::progressStyle().linePeriod = statsPeriod;
    try {
        if (info->parsed())
            return tevhost::runInfo(infoPlugin);
        if (renderCommand->parsed())
            return tevhost::runRender(render);
        return tevhost::runBench(bench);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "tevhost: error: %s\n", error.what());
        return 1;
    }
}
