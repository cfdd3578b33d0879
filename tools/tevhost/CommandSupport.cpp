/*
 * Holds the set-up work around a run: finding and loading the plug-in, setting its clock variable,
 * classifying and opening the input, and putting parameter values on the effect chain.
 * describeInput() decides the kind of input and gathers what is known about it, and openInput()
 * later builds the matching feed from that result. applyParameters() layers a preset, single
 * settings and animations, using applySettings() for the first two. Failures leave as exceptions.
 */
#include "tools/tevhost/CommandSupport.h"

#include "tools/tevhost/Commands.h"
#include "tools/tevhost/DemoScene.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/ImageSequenceReader.h"
#include "tools/tevhost/ParameterCatalog.h"
#include "tools/tevhost/PrefetchingReader.h"
#include "tools/tevhost/Preset.h"
#include "tools/tevhost/StillImageReader.h"
#include "tools/tevhost/Subprocess.h"
#include "tools/tevhost/UploadedFeed.h"
#include "tools/tevhost/VideoFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace tevhost {
namespace ffgl = hostkit::ffgl;

std::string defaultPluginPath() {
    // The error_code overload reports a failed lookup without throwing. /proc/self/exe names the
    // running executable, so the result does not depend on the current directory.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "TevLumeridge.so";
    return (self.parent_path() / "TevLumeridge.so").string();
}

// The final 0 tells setenv not to overwrite, so a value already in the environment is kept. Both
// branches change the environment of the whole process, which child processes inherit.
void chooseEffectClock(bool wallClock) {
    if (wallClock)
        unsetenv("FX_DEMO_CLOCK");
    else
        setenv("FX_DEMO_CLOCK", "1", 0);
}

std::unique_ptr<hostkit::PluginLibrary> loadPlugin(const std::string& path) {
    // Checking for the file first gives a plain "not found" message before any loading is tried. A
    // bare file name is looked up in the current directory here.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("plug-in " + path + " not found");
    // The unique_ptr owns the library from here on, so the throw below also destroys it.
    auto plugin = std::make_unique<hostkit::PluginLibrary>(path);
    if (plugin->initialise() != ffgl::kSuccess)
        throw std::runtime_error("plug-in " + path + " failed to initialise (FF_INITIALISE_V2 answered FF_FAIL)");
    return plugin;
}

std::string pluginName(const hostkit::PluginLibrary& plugin) {
    const ffgl::PluginInfoStruct* info = plugin.info();
    if (info == nullptr)
        return "?";
    // A name that fills the whole field has no terminating zero, so the length is bounded by the
    // field's size.
    return std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
}

// The order of the tests decides the kind: text that isPattern() accepts is a sequence whatever
// its extension, and whatever is neither pattern nor still is treated as video.
InputSource describeInput(const std::string& input, long sequenceStart) {
    InputSource source;
    source.path = input;
    source.sequenceStart = sequenceStart;
    if (input.empty())
        return source;
    if (ImageSequenceReader::isPattern(input)) {
        source.kind = InputSource::Kind::Sequence;
        // This reader exists just to list the files; openInput() builds its own from the path and
        // start number.
        source.files = ImageSequenceReader(input, sequenceStart).files();
        source.naturalRate = Rational{25, 1};
        return source;
    }
    source.files = {input};
    if (isStillImagePath(input)) {
        source.kind = InputSource::Kind::Still;
        return source;
    }
    source.kind = InputSource::Kind::Video;
    // Tested before ffmpeg is looked for, so that a missing or unreadable file is reported with
    // the system's own reason.
    if (access(input.c_str(), R_OK) != 0)
        throw std::runtime_error("cannot read input " + input + ": " + std::strerror(errno));
    if (findExecutable("ffmpeg").empty() || findExecutable("ffprobe").empty())
        throw std::runtime_error("cannot read input " + input +
                                 ": ffmpeg is not installed (needed to decode video; Debian package ffmpeg)");
    // openInput() dereferences media for a video, so it must be filled before a source of that
    // kind is returned.
    source.media = probeMedia(input);
    source.naturalRate = source.media->video.rate;
    return source;
}

// The demo scene is itself a feed and returns at once. The other kinds produce a FrameReader,
// which the shared last line wraps in an UploadedFeed.
std::unique_ptr<InputFeed> openInput(const InputSource& source, const InputRequest& request) {
    std::unique_ptr<FrameReader> reader;
    switch (source.kind) {
    case InputSource::Kind::Demo:
        return std::make_unique<DemoScene>(request.demoSize.width, request.demoSize.height, request.fromSeconds);
    case InputSource::Kind::Sequence:
        // The seek becomes a number of pictures at the render's rate, not at naturalRate: 2
        // seconds at 25 frames per second give 50.
        reader = std::make_unique<PrefetchingReader>(
            std::make_unique<ImageSequenceReader>(source.path, source.sequenceStart,
                                                  std::lround(request.fromSeconds * request.rate.value())),
            3);
        break;
    case InputSource::Kind::Still: reader = std::make_unique<StillImageReader>(source.path); break;
    case InputSource::Kind::Video:
        // Without a requested size, width and height are passed as 0.
        reader = std::make_unique<PrefetchingReader>(
            std::make_unique<VideoFileReader>(source.path, *source.media, request.rate, request.fromSeconds,
                                              request.size ? request.size->width : 0,
                                              request.size ? request.size->height : 0),
            3);
        break;
    }
    return std::make_unique<UploadedFeed>(std::move(reader), request.powerOfTwo);
}

std::vector<std::pair<std::string, std::string>> applySettings(const ParameterCatalog& catalog, EffectChain& chain,
                                                               const std::vector<std::string>& settings) {
    // Assignments are resolved and applied one at a time, so an exception partway leaves the
    // earlier ones on the chain.
    std::vector<std::pair<std::string, std::string>> applied;
    for (const std::string& assignment : settings) {
        const ParameterValue value = catalog.resolve(assignment);
        if (!value.warning.empty())
            std::fprintf(stderr, "tevhost: warning: %s\n", value.warning.c_str());
        chain.apply(value, assignment);
        // The answer carries the catalogue's name and formatted number, not the text as typed.
        const ParameterDescription& parameter = catalog.parameters()[value.index];
        applied.emplace_back(parameter.name,
                             value.isText ? value.text : ParameterCatalog::formatValue(parameter, value.number));
    }
    return applied;
}

AppliedParameters applyParameters(const ParameterCatalog& catalog, EffectChain& chain,
                                  const ParameterOptions& options) {
    AppliedParameters applied;
    std::vector<std::string> animations;
    if (!options.preset.empty()) {
        const Preset preset = loadPreset(options.preset);
        try {
            applied.values = applySettings(catalog, chain, preset.assignments);
        } catch (const UsageError& error) {
            // The inner message does not mention the preset file, so it is added here.
            // loadPreset() stands outside the try, and its own errors pass unchanged.
            throw UsageError("preset " + options.preset + ": " + error.what());
        }
        animations = preset.animations;
    }
    // A parameter set by both the preset and a setting appears twice in values, the setting last.
    for (auto& value : applySettings(catalog, chain, options.settings))
        applied.values.push_back(std::move(value));
    // Appending the command line's animations after the preset's is what lets them win in the loop
    // below.
    animations.insert(animations.end(), options.animations.begin(), options.animations.end());
    for (const std::string& text : animations) {
        Animation animation(catalog, text);
        // A later animation of the same parameter replaces an earlier one.
        std::erase_if(applied.animations,
                      [&](const Animation& earlier) { return earlier.index() == animation.index(); });
        applied.animations.push_back(std::move(animation));
    }
    return applied;
}

}  // namespace tevhost
