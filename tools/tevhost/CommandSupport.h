#pragma once
// Pieces the tevhost commands share: finding and loading the plug-in,
// setting its clock, applying parameter values and opening an input.

#include "hostkit/PluginLibrary.h"
#include "tools/tevhost/Animation.h"
#include "tools/tevhost/CommandLine.h"
#include "tools/tevhost/InputFeed.h"
#include "tools/tevhost/MediaProbe.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tevhost {

// TevLumeridge.so beside the tevhost executable.
std::string defaultPluginPath();

// The effect's clock: unless wallClock, FX_DEMO_CLOCK is set for the plug-in
// (which reads it once per process) so that it follows host time and
// renders repeat exactly; with wallClock it is removed. Call before the
// plug-in is loaded.
void chooseEffectClock(bool wallClock);

// Loads the plug-in and initialises it (FF_INITIALISE_V2). Throws
// std::runtime_error with a one-line reason: not found, not loadable, no
// plugMain, initialisation refused.
std::unique_ptr<hostkit::PluginLibrary> loadPlugin(const std::string& path);

class EffectChain;
class ParameterCatalog;
// Applies NAME=VALUE settings to every instance of the chain; unknown names
// and labels throw UsageError with the valid ones listed, doubtful values
// warn. Answers what was set: each parameter's name and its value as text,
// in order.
std::vector<std::pair<std::string, std::string>> applySettings(const ParameterCatalog& catalog, EffectChain& chain,
                                                               const std::vector<std::string>& settings);

// Everything ParameterOptions asks for, applied to the chain: the preset's
// values, then --set, then the animations (the preset's and the command
// line's; the command line's win for the same parameter). Throws UsageError
// for unknown names and bad values.
struct AppliedParameters {
    std::vector<std::pair<std::string, std::string>> values;  // name and value text, in order
    std::vector<Animation> animations;
};
struct ParameterOptions;
AppliedParameters applyParameters(const ParameterCatalog& catalog, EffectChain& chain,
                                  const ParameterOptions& options);

// The plug-in's name from its descriptor ("?" when it has none).
std::string pluginName(const hostkit::PluginLibrary& plugin);

// What the command line names as input, looked at before anything is opened.
struct InputSource {
    enum class Kind { Demo, Still, Sequence, Video };
    Kind kind = Kind::Demo;
    std::string path;                    // empty for the demo scene
    std::optional<MediaInfo> media;      // for a video
    std::optional<Rational> naturalRate;  // a video's own rate; 25 for a sequence
    std::vector<std::string> files;      // every file it reads, which no output may replace
    long sequenceStart = -1;             // first number of a sequence (-1: look from 0 to 4)
};

// "" for the demo scene, a printf-style pattern for an image sequence, a
// picture file, or else a video for ffmpeg (probed now). Throws
// std::runtime_error when it cannot be read.
InputSource describeInput(const std::string& input, long sequenceStart);

struct InputRequest {
    Rational rate;                   // frames per second of the render
    double fromSeconds = 0.0;        // seek into the input
    std::optional<FrameSize> size;   // scale videos to this size
    FrameSize demoSize{1280, 720};   // the demo scene's size
    bool powerOfTwo = false;         // upload into power-of-two textures
};

// Opens the input for rendering. Throws std::runtime_error when it cannot.
std::unique_ptr<InputFeed> openInput(const InputSource& source, const InputRequest& request);

// A scope guard for the GL clean-up that must run with the context current,
// whether a command succeeds or throws.
template <typename Function>
class OnExit {
public:
    explicit OnExit(Function function) : function_(std::move(function)) {}
    ~OnExit() { function_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Function function_;
};

}  // namespace tevhost
