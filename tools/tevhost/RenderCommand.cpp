// tevhost render: an input through one or more instances of the effect into
// PNG frames, one PNG or a video.
//
// The render thread never waits for the pixels of the frame it has just
// drawn: each finished frame is copied into a ring of pixel-pack buffers and
// collected a few frames later, then handed to the writer thread, which
// un-premultiplies and compresses PNGs or feeds ffmpeg.

#include "hostkit/GLContext.h"
#include "hostkit/ReadbackRing.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/ContactSheet.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/HostClock.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/OutputFiles.h"
#include "tools/tevhost/PngSequenceWriter.h"
#include "tools/tevhost/Progress.h"
#include "tools/tevhost/SinglePngWriter.h"
#include "tools/tevhost/VideoWriter.h"
#include "tools/tevhost/WriterThread.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tevhost {
namespace {

constexpr FrameSize kDemoSize{1280, 720};
constexpr double kDefaultSeconds = 4.0;
// Frames between drawing and collecting: enough for the copy to finish in
// the background, few enough to keep memory small.
constexpr size_t kReadbackDepth = 3;
constexpr size_t kWriterQueue = 4;

enum class OutputKind { Folder, SinglePng, Video };

OutputKind outputKindOf(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (extension.empty() || path.back() == '/')
        return OutputKind::Folder;
    if (extension == "png")
        return OutputKind::SinglePng;
    if (VideoWriter::isVideoPath(path))
        return OutputKind::Video;
    throw std::runtime_error("cannot write " + path + ": unknown output type ." + extension +
                             " (use .png, .mp4, .mov, .webm, or a folder; end a folder name that has a dot with /)");
}

// How many frames to render: -n, else -t, else one for a single PNG, else the
// input's own length, else four seconds. -1 means "until the input ends".
long frameCountFor(const RenderOptions& options, const InputFeed& input, bool singlePng, bool inputIsFile) {
    if (options.frames >= 0)
        return options.frames;
    if (options.seconds >= 0.0)
        return std::max(1L, std::lround(options.seconds * options.framesPerSecond));
    if (singlePng)
        return 1;
    if (inputIsFile && input.frameCount() > 1)
        return input.frameCount();
    if (inputIsFile && input.frameCount() < 0)
        return -1;
    return std::lround(kDefaultSeconds * options.framesPerSecond);
}

std::string fpsText(double framesPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", framesPerSecond);
    return text;
}

}  // namespace

int runRender(const RenderOptions& options) {
    if (!(options.framesPerSecond > 0.0) || options.framesPerSecond > 1000.0)
        throw std::runtime_error("frame rate must be between 0 and 1000, got " + std::to_string(options.framesPerSecond));
    if (options.instances < 1 || options.instances > 64)
        throw std::runtime_error("--instances must be between 1 and 64");
    if (options.frames == 0)
        throw std::runtime_error("nothing to render: -n 0");
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;

    // Input first: its size is the default output size.
    const std::optional<FrameSize> askedSize =
        options.size.empty() ? std::nullopt : std::optional<FrameSize>(parseFrameSize(options.size));
    std::unique_ptr<InputFeed> input = openInput(options.input, options.framesPerSecond, askedSize,
                                                 askedSize.value_or(kDemoSize), options.powerOfTwoInput);
    const FrameSize size = askedSize.value_or(FrameSize{input->width(), input->height()});

    const bool explicitOutput = !options.output.empty();
    const bool oneFrameAsked = options.frames == 1 || (options.frames < 0 && options.seconds >= 0.0 &&
                                                        std::lround(options.seconds * options.framesPerSecond) <= 1);
    const std::string outputPath = explicitOutput ? options.output : (oneFrameAsked ? "out/render.png" : "out/render");
    const OutputKind kind = outputKindOf(outputPath);
    const long frameCount = frameCountFor(options, *input, kind == OutputKind::SinglePng, !options.input.empty());

    // The host: a context, the plug-in, its instances, its parameters.
    hostkit::GLContext context;
    context.makeCurrent();
    std::unique_ptr<hostkit::PluginLibrary> plugin = loadPlugin(pluginPath);
    EffectChain chain(*plugin, size.width, size.height, options.instances);
    hostkit::ReadbackRing ring;
    OnExit releaseGL([&] {
        ring.release();
        input->release();
        chain.release();
        plugin->deinitialise();
    });

    applySettings(*plugin, chain, options.settings);

    std::unique_ptr<FrameWriter> writer;
    switch (kind) {
    case OutputKind::Folder: writer = std::make_unique<PngSequenceWriter>(outputPath); break;
    case OutputKind::SinglePng: writer = std::make_unique<SinglePngWriter>(outputPath); break;
    case OutputKind::Video:
        writer = std::make_unique<VideoWriter>(outputPath, size.width, size.height, options.framesPerSecond);
        break;
    }
    std::unique_ptr<ContactSheet> sheet;
    if (!options.contactSheet.empty()) {
        // A render of unknown length shows one frame a second.
        const long span = frameCount > 0 ? frameCount
                                         : std::lround(options.framesPerSecond * (options.contactFrames - 1)) + 1;
        sheet = std::make_unique<ContactSheet>(options.contactSheet, ContactSheet::spread(span, options.contactFrames),
                                               size.width, size.height, 320);
    }
    WriterThread writerThread(std::move(writer), std::move(sheet), kWriterQueue);

    input->create();
    ring.create(size.width, size.height, kReadbackDepth);

    const HostClock clock(options.start, options.framesPerSecond, options.bpm);
    Progress progress(frameCount, "render");
    long rendered = 0;
    long collected = 0;
    auto collectOldest = [&] {
        hostkit::Image frame = writerThread.takeBuffer();
        const long index = static_cast<long>(ring.finish(frame, hostkit::RowOrder::TopDown));
        writerThread.submit(std::move(frame), index);
        progress.update(++collected);
    };

    try {
        for (long frame = 0; frameCount < 0 || frame < frameCount; ++frame) {
            if (interruptRequested())
                throw std::runtime_error("interrupted; nothing was written");
            const HostTick tick = clock.tick(frame);
            // An input that ends early holds its last picture; one of unknown
            // length ends the render.
            if (!input->advance(static_cast<int>(frame), tick.seconds) && frameCount < 0)
                break;
            const hostkit::HostFramebuffer& output = chain.render(input->texture(), tick, frame);
            if (ring.full())
                collectOldest();
            ring.start(output.framebuffer(), static_cast<uint64_t>(frame));
            ++rendered;
        }
        while (!ring.empty())
            collectOldest();
        if (rendered == 0)
            throw std::runtime_error("cannot read input " + options.input + ": it has no frames");
        writerThread.finish();
    } catch (...) {
        progress.abandon();
        throw;
    }

    const double elapsed = progress.elapsedSeconds();
    char timing[64];
    std::snprintf(timing, sizeof timing, "%.2f s", elapsed);
    std::string summary = "rendered " + std::to_string(rendered) + " frame" + (rendered == 1 ? "" : "s") + " " +
                          std::to_string(size.width) + "x" + std::to_string(size.height) + " in " + timing + " (" +
                          fpsText(elapsed > 0.0 ? static_cast<double>(rendered) / elapsed : 0.0) + " fps) -> " +
                          writerThread.destination();
    if (!options.contactSheet.empty())
        summary += ", contact sheet " + options.contactSheet;
    progress.finish(summary);
    return 0;
}

}  // namespace tevhost
