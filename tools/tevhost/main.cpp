// tevhost: a headless FFGL 2 host. It describes a plug-in (info), renders an
// input through it into pictures or a video (render), renders a grid of
// parameter variations (sweep), and measures it (bench), all on an OpenGL
// context without a window.
//
// Exit codes: 0 done, 1 failed (or a damaged input without --keep-going),
// 2 a command-line mistake, 130 stopped by Ctrl-C or SIGTERM.

#include "tools/tevhost/CommandLine.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/Progress.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <regex>

namespace {

using tevhost::UsageError;

// Values as typed; each is checked and converted after parsing, so that every
// mistake gets the same kind of message and exit code 2.
struct Texts {
    // An empty string means the option was not given, which leaves the default in the command's
    // own options struct untouched. One set serves render, sweep and bench: names such as size,
    // rate, frames and warmUp are bound by several commands, and that works because a run has
    // exactly one command.
    std::string size, rate, seconds, frames, from, bpm, start, instances, contactFrames, startNumber,
        inputStartNumber, background, statsPeriod, warmUp, at;
};

// Gives render, sweep and bench the same three parameter options. CLI11 keeps references to the
// fields passed in, so the struct has to stay alive until parsing is over; main holds them as
// locals for that reason. The texts are stored as typed and are not checked here.
void addParameterOptions(CLI::App& command, tevhost::ParameterOptions& parameters) {
    // A vector option in CLI11 would otherwise take the words after its first value as well. In
    // "--set A=1 plugin.so" the library's path would then end up as a second setting instead of
    // the positional plug-in. Repeating the option still appends to the vector.
    command
        .add_option("--set", parameters.settings,
                    "NAME=VALUE: a parameter by name or display name; an option parameter also takes a label "
                    "(repeatable; applied after --preset)")
        ->allow_extra_args(false);
    command.add_option("--preset", parameters.preset,
                       "FILE.json: parameter values to start from (names and values as for --set)");
    // Limited to one value per use, as with --set, so that a plug-in path may follow it.
    command
        .add_option("--animate", parameters.animations,
                    "NAME=TIME:VALUE,TIME:VALUE...: moves a parameter over host time, linearly between keyframes "
                    "(option parameters step); e.g. 'Slits=0s:20,4s:80' (repeatable)")
        ->allow_extra_args(false);
}

// Each command that renders passes a bool of its own here and later hands it to chooseEffectClock,
// just before its run function starts.
void addClockOption(CLI::App& command, bool& wallClock) {
    command.add_flag("--wall-clock", wallClock,
                     "Lets the effect's clock follow the wall clock instead of host time (by default tevhost sets "
                     "FX_DEMO_CLOCK for the plug-in, so the look moves with the frames rendered and renders repeat "
                     "exactly)");
}

// Turns a colour into red, green and blue bytes and puts a printable form of it into name. A text
// that fits no form throws before name is written. The words must be in lower case, as they are
// compared exactly.
std::array<uint8_t, 3> parseColour(const std::string& text, std::string& name) {
    if (text == "black" || text == "white" || text == "grey" || text == "gray") {
        name = text;
        // Grey is the middle level: "grey" and "gray" both give {128, 128, 128}, while name keeps
        // the spelling typed.
        const uint8_t level = text == "black" ? 0 : text == "white" ? 255 : 128;
        return {level, level, level};
    }
    // Static, so the pattern is compiled once. The match has to cover the whole text: exactly six
    // hex digits, with "#", "0x" or nothing before them. Group 2 holds the digits alone.
    static const std::regex hex("(#|0x)?([0-9A-Fa-f]{6})");
    std::smatch match;
    if (!std::regex_match(text, match, hex))
        throw UsageError("--background takes black, white, grey or a colour as #RRGGBB, got '" + text + "'");
    // The pattern has already ensured six hex digits, so stoul cannot fail here and the value is
    // at most 0xFFFFFF.
    const unsigned long value = std::stoul(match[2].str(), nullptr, 16);
    // The name has one form whichever prefix was typed: "0xff8000" and "ff8000" both become
    // "#ff8000". The case of the digits is kept.
    name = "#" + match[2].str();
    // The casts keep the low eight bits of each shifted value. For FF8000 the shifts give 0xFF,
    // 0xFF80 and 0xFF8000, which become 255, 128 and 0.
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Copies over the texts that were given and leaves the other fields at their defaults. The first
// value that cannot be converted throws, and main turns a UsageError into exit code 2 before
// runRender is reached.
void convertRender(const Texts& t, tevhost::RenderOptions& render) {
    using namespace tevhost;
    if (!t.size.empty())
        render.size = parseFrameSize("-s", t.size);
    if (!t.rate.empty())
        render.rate = parseRate("-r", t.rate);
    if (!t.seconds.empty())
        render.seconds = parseTime("-t", t.seconds, true);
    // At most one of seconds and frames is set here, since -t and -n exclude each other during
    // parsing.
    if (!t.frames.empty())
        render.frames = parseCount("-n", t.frames, 1, 1000000000);
    // The value may have been typed after --from or -ss; both arrive in the same text, and the
    // name passed on for messages is -ss.
    if (!t.from.empty())
        render.fromSeconds = parseTime("-ss", t.from, false);
    // The sweep branch of main has the same limits for its own --bpm, so a change here has to be
    // made there too.
    if (!t.bpm.empty())
        render.bpm = parseNumber("--bpm", t.bpm, 0.0, 1000.0, true);
    if (!t.start.empty())
        render.start = parseTime("--start", t.start, false);
    // The upper bound of 64 keeps the narrowing to int harmless; the same goes for the contact
    // frames below.
    if (!t.instances.empty())
        render.instances = static_cast<int>(parseCount("--instances", t.instances, 1, 64));
    if (!t.contactFrames.empty())
        render.contactFrames = static_cast<int>(parseCount("--contact-frames", t.contactFrames, 1, 64));
    if (!t.startNumber.empty())
        render.startNumber = parseCount("--start-number", t.startNumber, 0, 1000000000);
    if (!t.inputStartNumber.empty())
        render.inputStartNumber = parseCount("--input-start-number", t.inputStartNumber, 0, 1000000000);
    if (!t.background.empty())
        render.background = parseColour(t.background, render.backgroundName);
}

// ffmpeg's "-ss" is not a form CLI11 reads; it is "--from" under another name.
std::vector<std::string> argumentsOf(int argc, char** argv) {
    // Skips the program's name and builds the list from the last argument to the first, because
    // CLI11 takes arguments off its end. "tevhost render -ss 5" becomes {"5", "--from", "render"}.
    // Left alone, "-ss" would be read as -s with the attached value "s". Only an argument that is
    // exactly "-ss" is replaced, so "-ss5" is not covered.
    std::vector<std::string> arguments;
    for (int i = argc - 1; i >= 1; --i)  // CLI11 takes them in reverse order
        arguments.push_back(std::strcmp(argv[i], "-ss") == 0 ? "--from" : argv[i]);
    return arguments;
}

}  // namespace

// Works in three stages: declare the options and bind them to locals, parse the arguments, then
// convert the remaining texts and run the chosen command. Parsing has its own try block, so that
// CLI11's exceptions are handled apart from those of conversion and of the run itself.
int main(int argc, char** argv) {
    // A vanished ffmpeg must be an error message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored above, writing to a closed pipe fails with an error that the caller can
    // report. The handlers go in before any command starts, and the catch block at the end asks
    // them what was requested.
    tevhost::installInterruptHandlers();

    CLI::App app{"tevhost: renders, describes and benchmarks an FFGL 2 effect headless (OpenGL through EGL)"};
    // Exactly one command: none at all is a parse error. The end of main relies on this when it
    // treats bench as the one case left.
    app.require_subcommand(1);
    // Options of the whole program may also follow the command's name.
    app.fallthrough();
    // The version is joined to its neighbours as adjacent literals, so TEVHOST_VERSION must be a
    // macro that expands to a string literal.
    app.set_version_flag("--version", "tevhost " TEVHOST_VERSION " (FFGL 2 host)");
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "Prints no progress and no summary, only warnings and errors");
    // Filled by the parse, read only afterwards. The size, for instance, is bound to -s in three
    // commands, and the branch that runs decides what it means.
    Texts texts;
    app.add_option("--stats-period", texts.statsPeriod,
                   "Seconds between progress lines when standard error is not a terminal (default 5)");

    std::string infoPlugin;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "The plug-in's descriptor and its parameters, with what each does");
    info->add_option("plugin", infoPlugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");
    info->add_flag("--json", infoJson, "Prints the descriptor and the parameters as JSON");

    // Strings, lists and flags are bound straight to this struct; numbers, times, sizes and the
    // colour go through texts and reach it in convertRender.
    tevhost::RenderOptions render;
    bool renderWallClock = false;
    CLI::App* renderCommand = app.add_subcommand(
        "render",
        "Renders an input through the effect. With no arguments: the built-in demo scene, 1280x720, 4 s at 30 fps, "
        "into out/render/ as PNG frames. The effect's clock follows host time (tevhost sets FX_DEMO_CLOCK for the "
        "plug-in; --wall-clock turns that off), so videos play at the right speed however slowly they render and "
        "renders repeat exactly. Times are seconds or HH:MM:SS.ms. Ctrl-C once finishes a shorter, valid output; "
        "twice aborts and removes it");
    renderCommand->add_option("plugin", render.plugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");
    renderCommand->add_option("-i,--input", render.input,
                              "A picture (PNG, JPEG), an image sequence (frames/%04d.png) or a video; "
                              "default: the built-in demo scene");
    renderCommand->add_option("-o,--output", render.output,
                              "A folder of PNG frames, numbered PNGs (out/%04d.png), one .png (the last frame), "
                              "or a video: .mp4 (H.264, opaque), .mov (ProRes 4444 with alpha), .webm (VP9 with "
                              "alpha); default: out/render/ (out/render.png for one frame)");
    renderCommand->add_option("-s,--size", texts.size, "WIDTHxHEIGHT; default: the input's size, 1280x720 for the demo");
    renderCommand->add_option("-r,--fps", texts.rate,
                              "Frames per second: 25, 29.97, 30000/1001, ntsc...; default: the input's own rate "
                              "(a sequence 25, a picture or the demo 30)");
    CLI::Option* seconds = renderCommand->add_option("-t,--seconds", texts.seconds, "Length (seconds or HH:MM:SS.ms)");
    CLI::Option* frames = renderCommand->add_option("-n,--frames", texts.frames, "Length in frames");
    // CLI11 applies the exclusion both ways, so giving -t and -n together is a parse error in
    // either order and ends with exit code 2.
    seconds->excludes(frames);
    renderCommand->add_option("--from", texts.from,
                              "Where in the input to start (also -ss), seconds or HH:MM:SS.ms; audio is cut to match");
    addParameterOptions(*renderCommand, render.parameters);
    renderCommand->add_option("--save-preset", render.savePreset,
                              "FILE.json: also writes the parameter values this render used");
    renderCommand->add_option("--bpm", texts.bpm, "Tempo for beat and bar phase (default 120)");
    renderCommand->add_option("--start", texts.start, "Host time of the first frame (default 0)");
    renderCommand->add_option("--instances", texts.instances,
                              "Chains K instances: the output of one is the input of the next (default 1)");
    renderCommand->add_flag("--pow2-input", render.powerOfTwoInput,
                            "Uploads the input into power-of-two textures, as some hosts do");
    renderCommand->add_option("--contact-sheet", render.contactSheet,
                              "Also writes a PNG showing a few frames of the render side by side");
    renderCommand->add_option("--contact-frames", texts.contactFrames, "Frames on the contact sheet (default 8)");
    renderCommand->add_flag("-y,--overwrite", render.overwrite, "Replaces existing outputs (never the input)");
    renderCommand->add_flag("--keep-going", render.keepGoing,
                            "A damaged input (decoder errors, a truncated file) is a warning, not a failure");
    renderCommand->add_flag("--no-audio", render.noAudio, "Leaves the input's audio out of a video output");
    renderCommand->add_option("--codec", render.codec,
                              "Video codec: .mp4 h264 (default) or vp9; .mov prores (default, ProRes 4444), qtrle "
                              "(QuickTime Animation) or h264; .webm vp9");
    renderCommand->add_flag("--pad", render.padOddSize,
                            "Pads an odd width or height by one pixel for H.264 (4:2:0), which cannot store it; "
                            "without it such a size is an error");
    renderCommand->add_option("--background", texts.background,
                              "What transparency is flattened over in opaque videos: black (default), white, grey "
                              "or #RRGGBB");
    renderCommand->add_option("--start-number", texts.startNumber,
                              "First number of a %d output pattern (default 1, as in ffmpeg)");
    renderCommand->add_option("--input-start-number", texts.inputStartNumber,
                              "First number of a %d input pattern (default: the first of 0 to 4 that exists)");
    addClockOption(*renderCommand, renderWallClock);

    tevhost::SweepOptions sweep;
    bool sweepWallClock = false;
    CLI::App* sweepCommand = app.add_subcommand(
        "sweep",
        "Renders a labelled grid of stills, one cell per combination of the values given with --vary, all at the "
        "same host time: the first --vary runs across, the others down");
    sweepCommand->add_option("plugin", sweep.plugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");
    sweepCommand->add_option("-i,--input", sweep.input, "Input as for render; default: the built-in demo scene");
    sweepCommand->add_option("-o,--output", sweep.output, "The grid, a .png")->required();
    // Must be given at least once, and takes one value per use so that a plug-in path can follow.
    // The order typed is kept in the vector and decides the layout: "--vary A=1,2,3 --vary B=0,1"
    // makes three columns and two rows, six cells.
    sweepCommand->add_option("--vary", sweep.variations, "NAME=V1,V2,...: the values of one parameter (repeatable)")
        ->required()
        ->allow_extra_args(false);
    addParameterOptions(*sweepCommand, sweep.parameters);
    sweepCommand->add_option("-s,--size", texts.size, "Size of one cell (default: the input's, at most 480 wide)");
    sweepCommand->add_option("--at", texts.at, "Host time of every cell (default 2 s)");
    sweepCommand->add_option("-r,--fps", texts.rate, "Frame rate of the frames leading up to it (default 30)");
    sweepCommand->add_option("--warm-up", texts.warmUp, "Frames rendered before the one shown (default 8)");
    sweepCommand->add_option("--from", texts.from, "Where in the input to start (also -ss)");
    sweepCommand->add_option("--bpm", texts.bpm, "Tempo for beat and bar phase (default 120)");
    sweepCommand->add_flag("-y,--overwrite", sweep.overwrite, "Replaces an existing grid");
    addClockOption(*sweepCommand, sweepWallClock);

    tevhost::BenchOptions bench;
    bool benchWallClock = false;
    CLI::App* benchCommand =
        app.add_subcommand("bench", "Milliseconds per frame of the effect beside a pass-through copy at the same size");
    benchCommand->add_option("plugin", bench.plugin, "Plug-in library (default: TevLumeridge.so beside tevhost)");
    benchCommand->add_option("-i,--input", bench.input, "Input as for render; default: the built-in demo scene");
    benchCommand->add_option("-s,--size", texts.size, "WIDTHxHEIGHT (default 1280x720)");
    // Shares its text with render's -n, but here it counts measured frames and has a lower upper
    // limit, applied in the bench branch below.
    benchCommand->add_option("-n,--frames", texts.frames, "Measured frames (default 60)");
    benchCommand->add_option("--warm-up", texts.warmUp, "Frames rendered before measuring (default 5)");
    addParameterOptions(*benchCommand, bench.parameters);
    // One value per use here as well, for the same reason as --set.
    benchCommand
        ->add_option("--versus", bench.versus,
                     "NAME=VALUE: also times a second instance with the same settings but these (repeatable); both "
                     "draw in every frame, in turns, and the table gives the effect as a multiple of it")
        ->allow_extra_args(false);
    benchCommand->add_flag("--json", bench.json,
                           "Prints the figures as JSON on standard output (per row: wall, CPU and GPU ms per frame, "
                           "fps, ratio to the copy, size, settings; with --versus its row and ratio_to_versus) "
                           "instead of the table");
    addClockOption(*benchCommand, benchWallClock);

    std::vector<std::string> arguments = argumentsOf(argc, argv);
    try {
        // CLI11 reports help and version requests as exceptions derived from ParseError, so their
        // handlers have to come before the general one. Otherwise "--help" would be printed as a
        // mistake and end with 2.
        app.parse(arguments);
    } catch (const CLI::CallForHelp& help) {
        // Prints the help text and returns 0.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // The message is printed here instead of through app.exit, which would return one of
        // CLI11's own error codes and not 2.
        std::fprintf(stderr, "tevhost: error: %s (see tevhost --help)\n", error.what());
        return 2;
    }

    // Names the command for the hint in the UsageError handler. It is set as soon as a branch is
    // entered, so a bad size for render points to "tevhost render --help", while a bad
    // --stats-period still points to "tevhost --help".
    std::string command = "tevhost";
    try {
        // The style is shared state, so it is set before a command starts and may print progress.
        tevhost::progressStyle().quiet = quiet;
        if (!texts.statsPeriod.empty())
            tevhost::progressStyle().linePeriod =
                tevhost::parseNumber("--stats-period", texts.statsPeriod, 0.0, 3600.0, true);
        if (info->parsed()) {
            command = "tevhost info";
            return tevhost::runInfo(infoPlugin, infoJson);
        }
        if (renderCommand->parsed()) {
            command = "tevhost render";
            // Conversion comes first: a mistyped value ends the program before the effect clock is
            // chosen or any rendering begins.
            convertRender(texts, render);
            tevhost::chooseEffectClock(renderWallClock);
            return tevhost::runRender(render);
        }
        if (sweepCommand->parsed()) {
            command = "tevhost sweep";
            // Sweep and bench convert their texts in place, as their structs and limits differ
            // from render's. The rule is the same: an empty text keeps the default.
            if (!texts.size.empty())
                sweep.size = tevhost::parseFrameSize("-s", texts.size);
            if (!texts.at.empty())
                sweep.atSeconds = tevhost::parseTime("--at", texts.at, false);
            if (!texts.rate.empty())
                sweep.rate = tevhost::parseRate("-r", texts.rate);
            // Zero is allowed and asks for no frames before the one shown. Bench accepts far more,
            // up to 100000.
            if (!texts.warmUp.empty())
                sweep.warmUp = tevhost::parseCount("--warm-up", texts.warmUp, 0, 1000);
            if (!texts.from.empty())
                sweep.fromSeconds = tevhost::parseTime("-ss", texts.from, false);
            if (!texts.bpm.empty())
                sweep.bpm = tevhost::parseNumber("--bpm", texts.bpm, 0.0, 1000.0, true);
            tevhost::chooseEffectClock(sweepWallClock);
            return tevhost::runSweep(sweep);
        }
        // No check is needed: parsing required one command, and the three others have returned by
        // now.
        command = "tevhost bench";
        if (!texts.size.empty())
            bench.size = tevhost::parseFrameSize("-s", texts.size);
        if (!texts.frames.empty())
            bench.frames = tevhost::parseCount("-n", texts.frames, 1, 100000);
        if (!texts.warmUp.empty())
            bench.warmUp = tevhost::parseCount("--warm-up", texts.warmUp, 0, 100000);
        tevhost::chooseEffectClock(benchWallClock);
        return tevhost::runBench(bench);
    } catch (const UsageError& error) {
        // Standard output is buffered, so it is flushed first to keep what was already printed
        // ahead of the error when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "tevhost: error: %s (see %s --help)\n", error.what(), command.c_str());
        return 2;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        // An abort reaches this point as an exception from the running command. It is tested
        // first, so that the user reads about the abort and not the text of whatever exception
        // ended the work.
        if (tevhost::abortRequested()) {
            std::fprintf(stderr, "tevhost: aborted by a second %s; the unfinished output was removed\n",
                         tevhost::interruptSignal() == SIGTERM ? "SIGTERM" : "Ctrl-C");
            return tevhost::kExitInterrupted;
        }
        std::fprintf(stderr, "tevhost: error: %s\n", error.what());
        // A single interrupt followed by an error prints that error but still returns the
        // interrupted code. A command that finishes normally after one interrupt does not come
        // here; its own return value is the exit code.
        return tevhost::interruptRequested() ? tevhost::kExitInterrupted : 1;
    }
}
