// tevhost render: an input through one or more instances of the effect into
// PNG frames, one PNG or a video.
//
// The render thread never waits for the pixels of the frame it has just
// drawn: each finished frame is copied into a ring of pixel-pack buffers and
// collected a few frames later, then handed to the writer thread, which
// un-premultiplies and compresses PNGs or feeds ffmpeg.
//
// What a user's footage can rely on: the input's frame rate is kept exactly,
// its audio is carried over (or the summary says why not), alpha is kept
// where the output can hold it (or the summary says what it was flattened
// over), nothing existing is replaced without -y and the input never, a
// damaged input is reported, and Ctrl-C finishes a valid shorter file.

#include "hostkit/GLContext.h"
#include "hostkit/ReadbackRing.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/ContactSheet.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/HostClock.h"
#include "tools/tevhost/ImageSequenceReader.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/OutputFiles.h"
#include "tools/tevhost/ParameterCatalog.h"
#include "tools/tevhost/PngSequenceWriter.h"
#include "tools/tevhost/Preset.h"
#include "tools/tevhost/Progress.h"
#include "tools/tevhost/SinglePngWriter.h"
#include "tools/tevhost/VideoWriter.h"
#include "tools/tevhost/WriterThread.h"

#include <GL/gl.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace tevhost {
namespace {

constexpr FrameSize kDemoSize{1280, 720};
constexpr Rational kDefaultRate{30, 1};
constexpr double kDefaultSeconds = 4.0;
// Frames between drawing and collecting: enough for the copy to finish in
// the background, few enough to keep memory small.
constexpr size_t kReadbackDepth = 3;
constexpr size_t kWriterQueue = 4;

enum class OutputKind { Folder, Pattern, SinglePng, Video };

OutputKind outputKindOf(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (ImageSequenceReader::isPattern(path)) {
        if (extension != "png")
            throw UsageError("cannot write " + path + ": numbered frames are written as PNG (end the pattern in .png)");
        return OutputKind::Pattern;
    }
    if (extension.empty() || path.back() == '/')
        return OutputKind::Folder;
    if (extension == "png")
        return OutputKind::SinglePng;
    if (VideoWriter::isVideoPath(path))
        return OutputKind::Video;
    throw UsageError("cannot write " + path + ": unknown output type ." + extension +
                     " (use .png, a %04d.png pattern, .mp4, .mov, .webm, or a folder; end a folder name that has a "
                     "dot with /)");
}

// Frames in a length of time: those whose start lies before its end, as
// ffmpeg's -t counts them, and at least one.
long framesIn(double seconds, Rational rate) {
    return std::max(1L, static_cast<long>(std::ceil(seconds * rate.value() - 1e-9)));
}

// How many frames to render: -n, else -t, else one for a single PNG, else
// until a video or sequence ends (-1), else four seconds.
long frameLimitFor(const RenderOptions& options, const InputSource& source, Rational rate, bool singlePng) {
    if (options.frames)
        return *options.frames;
    if (options.seconds)
        return framesIn(*options.seconds, rate);
    if (singlePng)
        return 1;
    if (source.kind == InputSource::Kind::Video || source.kind == InputSource::Kind::Sequence)
        return -1;
    return framesIn(kDefaultSeconds, rate);
}

std::string plural(long count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The names a folder or pattern output writes, for the checks before the
// render.
PngSequenceWriter::Names sequenceNames(OutputKind kind, const std::string& path, long startNumber) {
    return kind == OutputKind::Folder ? PngSequenceWriter::Names::inFolder(path)
                                      : PngSequenceWriter::Names::fromPattern(path, startNumber);
}

// Refuses what -y allows and what nothing allows, before any work is done.
void protectExistingFiles(OutputKind kind, const std::string& outputPath, const RenderOptions& options,
                          const InputSource& source) {
    if (kind == OutputKind::Folder || kind == OutputKind::Pattern) {
        const PngSequenceWriter::Names names = sequenceNames(kind, outputPath, options.startNumber);
        const std::regex matcher = names.nameMatcher();
        for (const std::string& input : source.files) {
            const std::filesystem::path inputPath(input);
            std::error_code error;
            if (std::filesystem::equivalent(inputPath.parent_path().empty() ? "." : inputPath.parent_path(),
                                            names.folder, error) &&
                std::regex_match(inputPath.filename().string(), matcher))
                throw std::runtime_error("cannot write " + names.shown() + ": it would replace the input " + input +
                                         " (tevhost never writes over its input)");
        }
        const std::vector<std::string> existing = names.existingFiles();
        if (!existing.empty() && !options.overwrite)
            throw std::runtime_error(names.shown() + " holds " + plural(static_cast<long>(existing.size()), "frame") +
                                     " of an earlier render (" + existing.front() + "); add -y to replace them");
    } else {
        refuseToWriteOverInput(outputPath, source.files);
        refuseToOverwrite(outputPath, options.overwrite);
    }
    for (const std::string* extra : {&options.contactSheet, &options.savePreset})
        if (!extra->empty()) {
            refuseToWriteOverInput(*extra, source.files);
            if (!options.parameters.preset.empty())
                refuseToWriteOverInput(*extra, {options.parameters.preset});
            refuseToOverwrite(*extra, options.overwrite || *extra == options.parameters.preset);
        }
}

}  // namespace

int runRender(const RenderOptions& options) {
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;

    // The input first: its rate and size are the defaults of the output.
    const InputSource source = describeInput(options.input, options.inputStartNumber);
    const Rational rate = options.rate ? *options.rate : source.naturalRate.value_or(kDefaultRate);
    if (source.media && source.media->video.durationSeconds > 0.0 &&
        options.fromSeconds >= source.media->video.durationSeconds)
        throw UsageError("-ss " + timeText(options.fromSeconds) + " is past the end of " + options.input + " (" +
                         timeText(source.media->video.durationSeconds) + ")");

    const bool explicitOutput = !options.output.empty();
    const bool oneFrameAsked =
        options.frames == 1 || (!options.frames && options.seconds && framesIn(*options.seconds, rate) <= 1);
    const std::string outputPath = explicitOutput ? options.output : (oneFrameAsked ? "out/render.png" : "out/render");
    const OutputKind kind = outputKindOf(outputPath);
    std::optional<VideoCodec> codec;
    if (kind == OutputKind::Video)
        codec = chooseVideoCodec(outputPath, options.codec);
    else if (!options.codec.empty())
        throw UsageError("--codec " + options.codec + " applies to video outputs (.mp4, .mov, .webm) only");
    protectExistingFiles(kind, outputPath, options, source);
    removeStaleTemporaries(kind == OutputKind::Pattern ? sequenceNames(kind, outputPath, 0).shown() : outputPath);

    const InputRequest request{rate, options.fromSeconds, options.size, options.size.value_or(kDemoSize),
                               options.powerOfTwoInput};
    std::unique_ptr<InputFeed> input = openInput(source, request);
    const FrameSize size = options.size.value_or(FrameSize{input->width(), input->height()});
    FrameSize fileSize = size;
    if (codec && codec->needsEvenSize && (size.width % 2 != 0 || size.height % 2 != 0)) {
        fileSize = {size.width + size.width % 2, size.height + size.height % 2};
        if (!options.padOddSize)
            throw UsageError(std::to_string(size.width) + "x" + std::to_string(size.height) + " cannot be written as " +
                             codec->description + " (4:2:0 needs even sizes): add --pad to pad it to " +
                             std::to_string(fileSize.width) + "x" + std::to_string(fileSize.height) +
                             ", choose an even -s, or use .mov or .webm");
    }

    const long frameLimit = frameLimitFor(options, source, rate, kind == OutputKind::SinglePng);
    const long expectedFrames = frameLimit >= 0 ? frameLimit : input->frameCount();

    // What happens to the input's audio.
    std::optional<AudioSource> audio;
    std::string audioNote;
    if (source.media && source.media->audio) {
        if (options.noAudio)
            audioNote = "audio dropped (--no-audio)";
        else if (kind == OutputKind::Video)
            audio = AudioSource{source.path, source.media->audio->codec, options.fromSeconds};
        else
            audioNote = "audio not written (PNG output has none)";
    }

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

    const ParameterCatalog catalog(*plugin, chain.firstInstance());
    const AppliedParameters parameters = applyParameters(catalog, chain, options.parameters);
    std::string preset;
    if (!options.savePreset.empty()) {
        std::vector<std::pair<std::string, std::string>> animations;
        for (const Animation& animation : parameters.animations)
            animations.emplace_back(animation.name(), animation.text().substr(animation.text().find('=') + 1));
        preset = presetText(pluginName(*plugin), *plugin, chain.firstInstance(), catalog, animations);
    }

    std::unique_ptr<FrameWriter> writer;
    switch (kind) {
    case OutputKind::Folder:
    case OutputKind::Pattern:
        writer = std::make_unique<PngSequenceWriter>(sequenceNames(kind, outputPath, options.startNumber));
        break;
    case OutputKind::SinglePng: writer = std::make_unique<SinglePngWriter>(outputPath); break;
    case OutputKind::Video: {
        VideoOutput video{outputPath, *codec,  size.width, size.height, fileSize.width, fileSize.height,
                          rate,       options.background, options.backgroundName, audio};
        writer = std::make_unique<VideoWriter>(std::move(video));
        break;
    }
    }
    std::unique_ptr<ContactSheet> sheet;
    if (!options.contactSheet.empty()) {
        // A render of unknown length shows one frame a second.
        const long span = expectedFrames > 0 ? expectedFrames
                                             : std::lround(rate.value() * (options.contactFrames - 1)) + 1;
        sheet = std::make_unique<ContactSheet>(options.contactSheet, ContactSheet::spread(span, options.contactFrames),
                                               size.width, size.height, 320);
    }
    WriterThread writerThread(std::move(writer), std::move(sheet), kWriterQueue);

    input->create();
    ring.create(size.width, size.height, kReadbackDepth);

    const HostClock clock(options.start, rate, options.bpm);
    Progress progress(expectedFrames, "render");
    long rendered = 0;
    long collected = 0;
    bool stoppedEarly = false;
    bool inputEnded = false;
    auto collectOldest = [&] {
        hostkit::Image frame = writerThread.takeBuffer();
        const long index = static_cast<long>(ring.finish(frame, hostkit::RowOrder::TopDown));
        writerThread.submit(std::move(frame), index);
        progress.update(++collected);
    };

    try {
        for (long frame = 0; frameLimit < 0 || frame < frameLimit; ++frame) {
            if (interruptRequested()) {
                stoppedEarly = true;
                break;
            }
            const HostTick tick = clock.tick(frame);
            // A video or sequence that ends, ends the render: no frozen tail.
            if (!input->advance(static_cast<int>(frame), tick.seconds)) {
                inputEnded = true;
                break;
            }
            chain.animate(parameters.animations, tick.seconds);
            const hostkit::HostFramebuffer& output = chain.render(input->texture(), tick, frame);
            if (ring.full())
                collectOldest();
            ring.start(output.framebuffer(), static_cast<uint64_t>(frame));
            ++rendered;
        }
        while (!ring.empty())
            collectOldest();
        if (abortRequested())
            throw std::runtime_error("aborted");
        if (rendered == 0) {
            if (stoppedEarly)
                throw std::runtime_error("stopped before the first frame was done; nothing was written");
            throw std::runtime_error("cannot read input " + options.input + ": it has no frames");
        }
        writerThread.finish();
        if (!preset.empty())
            writeTextFile(options.savePreset, preset);
    } catch (...) {
        progress.abandon();
        throw;
    }

    const std::string damage = inputEnded ? input->damage() : std::string();
    if (!damage.empty()) {
        progress.abandon();
        std::fprintf(stderr, "tevhost: warning: input %s is damaged: %s; the render ends at its last good frame%s\n",
                     options.input.c_str(), damage.c_str(),
                     options.keepGoing ? "" : " (--keep-going accepts such input with exit code 0)");
    }

    const double elapsed = progress.elapsedSeconds();
    char timing[96];
    std::snprintf(timing, sizeof timing, "in %.2f s (%.1f fps)", elapsed,
                  elapsed > 0.0 ? static_cast<double>(rendered) / elapsed : 0.0);
    std::string summary = "rendered " + plural(rendered, "frame") + " " + std::to_string(fileSize.width) + "x" +
                          std::to_string(fileSize.height) + " at " + rate.text() + " fps " + timing + " -> " +
                          writerThread.destination();
    std::string details = writerThread.report();
    if (!audioNote.empty())
        details += (details.empty() ? "" : ", ") + audioNote;
    if (!details.empty())
        summary += " (" + details + ")";
    if (!options.contactSheet.empty())
        summary += ", contact sheet " + options.contactSheet;
    if (!options.savePreset.empty())
        summary += ", preset " + options.savePreset;
    if (stoppedEarly)
        summary += std::string("; stopped by ") + (interruptSignal() == SIGTERM ? "SIGTERM" : "Ctrl-C") +
                   ": a complete, shorter output with the " + plural(rendered, "frame") + " done" +
                   (expectedFrames > 0 ? " of " + std::to_string(expectedFrames) : "");
    progress.finish(summary);
    if (stoppedEarly)
        return kExitInterrupted;
    return damage.empty() || options.keepGoing ? 0 : 1;
}

}  // namespace tevhost
