#pragma once
// The tevhost commands. Each answers the process exit code and throws
// UsageError (exit 2) for a command-line mistake and std::runtime_error
// (exit 1) with a one-line message for any other failure.

#include "tools/tevhost/CommandLine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tevhost {

// Exit codes besides 0 (done), 1 (failed) and 2 (command-line mistake).
constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C or SIGTERM (128 + SIGINT)

// Parameter values shared by render, sweep and bench.
struct ParameterOptions {
    std::vector<std::string> settings;    // NAME=VALUE, after the preset's
    std::string preset;                   // FILE.json to load first
    std::vector<std::string> animations;  // NAME=TIME:VALUE,...
};

struct RenderOptions {
    std::string plugin;  // empty: TevLumeridge.so beside tevhost
    std::string input;   // empty: the built-in demo scene
    std::string output;  // empty: out/render/ (or out/render.png for one frame)
    std::optional<FrameSize> size;  // empty: the input's size, 1280x720 for the demo scene
    std::optional<Rational> rate;   // empty: the input's own rate
    std::optional<double> seconds;
    std::optional<long> frames;
    double fromSeconds = 0.0;  // seek into the input
    ParameterOptions parameters;
    std::string savePreset;  // FILE.json
    double bpm = 120.0;
    double start = 0.0;  // host time of the first frame
    int instances = 1;
    bool powerOfTwoInput = false;
    std::string contactSheet;  // empty: none
    int contactFrames = 8;
    bool overwrite = false;   // -y
    bool keepGoing = false;   // damaged input is a warning, not a failure
    bool noAudio = false;
    std::string codec;        // empty: the container's default
    bool padOddSize = false;  // pad to even sizes for 4:2:0 codecs instead of failing
    std::array<uint8_t, 3> background = {0, 0, 0};
    std::string backgroundName = "black";
    long startNumber = 1;          // first number of a %d output pattern
    long inputStartNumber = -1;    // first number of a %d input pattern (-1: 0 to 4)
};

struct SweepOptions {
    std::string plugin;
    std::string input;  // empty: the demo scene
    std::string output;
    std::vector<std::string> variations;  // NAME=V1,V2,...
    ParameterOptions parameters;
    std::optional<FrameSize> size;  // of one cell
    double atSeconds = 2.0;         // host time of every cell
    Rational rate{30, 1};
    long warmUp = 8;  // frames before the one shown
    double bpm = 120.0;
    double fromSeconds = 0.0;
    bool overwrite = false;
};

struct BenchOptions {
    std::string plugin;
    std::string input;
    FrameSize size{1280, 720};
    long frames = 60;
    long warmUp = 5;
    Rational rate{30, 1};
    ParameterOptions parameters;
    std::vector<std::string> versus;  // NAME=VALUE: a second instance's settings on top of `parameters`
    double bpm = 120.0;
    bool json = false;  // the figures as JSON on standard output instead of the table
};

int runInfo(const std::string& plugin, bool json);
int runRender(const RenderOptions& options);
int runSweep(const SweepOptions& options);
int runBench(const BenchOptions& options);

}  // namespace tevhost
