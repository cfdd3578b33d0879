#pragma once
// The three tevhost commands. Each answers the process exit code and throws
// std::runtime_error with a one-line message for any failure.

#include <string>
#include <vector>

namespace tevhost {

struct RenderOptions {
    std::string plugin;                   // empty: TevLumeridge.so beside tevhost
    std::string input;                    // empty: the built-in demo scene
    std::string output;                   // empty: out/render/ (or out/render.png for one frame)
    std::string size;                     // empty: the input's size, 1280x720 for the demo scene
    double framesPerSecond = 30.0;
    double seconds = -1.0;                // < 0: not given
    long frames = -1;                     // < 0: not given
    std::vector<std::string> settings;    // NAME=VALUE
    double bpm = 120.0;
    double start = 0.0;
    int instances = 1;
    bool powerOfTwoInput = false;
    std::string contactSheet;             // empty: none
    int contactFrames = 8;
};

struct BenchOptions {
    std::string plugin;
    std::string input;
    std::string size = "1280x720";
    long frames = 60;
    long warmUp = 5;
    double framesPerSecond = 30.0;
    std::vector<std::string> settings;
    double bpm = 120.0;
    bool json = false;  // the figures as JSON on standard output instead of the table
};

int runInfo(const std::string& plugin);
int runRender(const RenderOptions& options);
int runBench(const BenchOptions& options);

}  // namespace tevhost
