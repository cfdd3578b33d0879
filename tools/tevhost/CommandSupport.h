#pragma once
// Pieces the tevhost commands share: finding and loading the plug-in,
// parsing a frame size and opening an input.

#include "hostkit/PluginLibrary.h"
#include "tools/tevhost/InputFeed.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tevhost {

struct FrameSize {
    int width = 0;
    int height = 0;
};

// "WxH" with positive numbers; throws std::runtime_error otherwise.
FrameSize parseFrameSize(const std::string& text);

// TevLumeridge.so beside the tevhost executable.
std::string defaultPluginPath();

// Loads the plug-in and initialises it (FF_INITIALISE_V2). Throws
// std::runtime_error with a one-line reason: not found, not loadable, no
// plugMain, initialisation refused.
std::unique_ptr<hostkit::PluginLibrary> loadPlugin(const std::string& path);

class EffectChain;
// Applies NAME=VALUE settings to every instance of the chain; unknown names
// and labels throw with the valid ones listed, doubtful values warn. Answers
// what was set: each parameter's name and its value as text, in order.
std::vector<std::pair<std::string, std::string>> applySettings(hostkit::PluginLibrary& plugin, EffectChain& chain,
                                                               const std::vector<std::string>& settings);

// The plug-in's name from its descriptor ("?" when it has none).
std::string pluginName(const hostkit::PluginLibrary& plugin);

// Opens the input named on the command line: "" for the demo scene, a
// printf-style pattern for an image sequence, a picture file, or else a
// video for ffmpeg. The demo scene takes demoSize; a video is decoded at
// videoSize when given. Throws std::runtime_error when it cannot be read.
std::unique_ptr<InputFeed> openInput(const std::string& input, double framesPerSecond,
                                     std::optional<FrameSize> videoSize, FrameSize demoSize, bool powerOfTwo);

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
