#include "tools/tevhost/CommandSupport.h"

#include "tools/tevhost/DemoScene.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/ImageFile.h"
#include "tools/tevhost/ImageSequenceReader.h"
#include "tools/tevhost/ParameterCatalog.h"
#include "tools/tevhost/PrefetchingReader.h"
#include "tools/tevhost/StillImageReader.h"
#include "tools/tevhost/UploadedFeed.h"
#include "tools/tevhost/VideoFileReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace tevhost {
namespace ffgl = hostkit::ffgl;

FrameSize parseFrameSize(const std::string& text) {
    static const std::regex pattern("([0-9]{1,5})[xX]([0-9]{1,5})");
    std::smatch match;
    if (std::regex_match(text, match, pattern)) {
        FrameSize size{std::atoi(match[1].str().c_str()), std::atoi(match[2].str().c_str())};
        if (size.width > 0 && size.height > 0 && size.width <= 16384 && size.height <= 16384)
            return size;
    }
    throw std::runtime_error("size must be WIDTHxHEIGHT between 1x1 and 16384x16384, got '" + text + "'");
}

std::string defaultPluginPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "TevLumeridge.so";
    return (self.parent_path() / "TevLumeridge.so").string();
}

std::unique_ptr<hostkit::PluginLibrary> loadPlugin(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("plug-in " + path + " not found");
    auto plugin = std::make_unique<hostkit::PluginLibrary>(path);
    if (plugin->initialise() != ffgl::kSuccess)
        throw std::runtime_error("plug-in " + path + " failed to initialise (FF_INITIALISE_V2 answered FF_FAIL)");
    return plugin;
}

std::string pluginName(const hostkit::PluginLibrary& plugin) {
    const ffgl::PluginInfoStruct* info = plugin.info();
    if (info == nullptr)
        return "?";
    return std::string(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
}

std::unique_ptr<InputFeed> openInput(const std::string& input, double framesPerSecond,
                                     std::optional<FrameSize> videoSize, FrameSize demoSize, bool powerOfTwo) {
    if (input.empty())
        return std::make_unique<DemoScene>(demoSize.width, demoSize.height);
    std::unique_ptr<FrameReader> reader;
    if (ImageSequenceReader::isPattern(input)) {
        reader = std::make_unique<PrefetchingReader>(std::make_unique<ImageSequenceReader>(input), 3);
    } else if (isStillImagePath(input)) {
        reader = std::make_unique<StillImageReader>(input);
    } else {
        reader = std::make_unique<PrefetchingReader>(
            std::make_unique<VideoFileReader>(input, framesPerSecond, videoSize ? videoSize->width : 0,
                                              videoSize ? videoSize->height : 0),
            3);
    }
    return std::make_unique<UploadedFeed>(std::move(reader), powerOfTwo);
}

std::vector<std::pair<std::string, std::string>> applySettings(hostkit::PluginLibrary& plugin, EffectChain& chain,
                                                               const std::vector<std::string>& settings) {
    ParameterCatalog catalog(plugin, chain.firstInstance());
    std::vector<std::pair<std::string, std::string>> applied;
    for (const std::string& assignment : settings) {
        const ParameterValue value = catalog.resolve(assignment);
        if (!value.warning.empty())
            std::fprintf(stderr, "tevhost: warning: %s\n", value.warning.c_str());
        chain.apply(value, assignment);
        const ParameterDescription& parameter = catalog.parameters()[value.index];
        applied.emplace_back(parameter.name,
                             value.isText ? value.text : ParameterCatalog::formatValue(parameter, value.number));
    }
    return applied;
}

}  // namespace tevhost
