// tevhost bench: how long the effect takes per frame, next to a pass-through
// copy that tevhost draws itself at the same size in the same run.
//
// Wall time is measured around each frame with glFinish on both sides and a
// steady clock, so it covers exactly the GL work of that frame. CPU time is
// the calling thread's own (CLOCK_THREAD_CPUTIME_ID) over the same span: what
// the host thread spends in plugMain and in submitting GL work, without the
// renderer's worker threads. GPU time comes from GL_TIME_ELAPSED queries;
// software renderers such as llvmpipe report less than the real cost there,
// because their rasteriser threads are not what the query times.
//
// The table on standard output keeps its layout for people; --json prints
// the same figures for scripts instead. Progress goes to standard error.

#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/HostClock.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/ParameterCatalog.h"
#include "tools/tevhost/PassThroughCopy.h"
#include "tools/tevhost/Progress.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tevhost {
namespace {

struct Timing {
    double wallMilliseconds = 0.0;  // mean per frame
    double cpuMilliseconds = 0.0;   // mean per frame, the calling thread only
    double gpuMilliseconds = 0.0;   // mean per frame
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One thing timed in every frame: its draw and what it has cost so far.
using Step = std::function<void(long, const HostTick&)>;
struct Lane {
    explicit Lane(Step step) : draw(std::move(step)) {}
    Step draw;
    std::vector<GLuint> queries;  // one per measured frame
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
};

// Runs warmUp + frames frames; in each, every lane draws in turn, timed on
// its own (glFinish before and after) for the last `frames`. The lanes take
// turns within the frame, so a change in the machine's load falls on all of
// them alike; lanes[0] (the input) always goes first, and the others start
// one further along in each frame, so that none always follows the same one.
// Every frame counts once on progress.
void measure(long warmUp, long frames, const HostClock& clock, std::vector<Lane>& lanes, Progress& progress,
             long& framesDone) {
    for (Lane& lane : lanes) {
        lane.queries.assign(static_cast<size_t>(frames), 0);
        glGenQueries(static_cast<GLsizei>(frames), lane.queries.data());
    }
    const size_t rotating = lanes.size() - 1;
    for (long frame = 0; frame < warmUp + frames; ++frame) {
        if (interruptRequested())
            throw std::runtime_error("interrupted; no figures");
        const HostTick tick = clock.tick(frame);
        const bool timed = frame >= warmUp;
        for (size_t turn = 0; turn < lanes.size(); ++turn) {
            Lane& lane = turn == 0 ? lanes[0] : lanes[1 + (turn - 1 + static_cast<size_t>(frame)) % rotating];
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuSeconds();
            if (timed)
                glBeginQuery(GL_TIME_ELAPSED, lane.queries[static_cast<size_t>(frame - warmUp)]);
            lane.draw(frame, tick);
            if (timed)
                glEndQuery(GL_TIME_ELAPSED);
            glFinish();
            if (timed) {
                lane.cpuSeconds += threadCpuSeconds() - cpuStart;
                lane.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        }
        progress.update(++framesDone);
    }
}

Timing timingOf(Lane& lane, long frames) {
    double gpuNanoseconds = 0.0;
    for (GLuint query : lane.queries) {
        GLuint64 elapsed = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &elapsed);
        gpuNanoseconds += static_cast<double>(elapsed);
    }
    glDeleteQueries(static_cast<GLsizei>(lane.queries.size()), lane.queries.data());
    lane.queries.clear();
    return Timing{lane.wallSeconds * 1000.0 / static_cast<double>(frames),
                  lane.cpuSeconds * 1000.0 / static_cast<double>(frames),
                  gpuNanoseconds / 1e6 / static_cast<double>(frames)};
}

struct Row {
    std::string label;
    std::string kind;  // "effect", "copy" or "input"
    Timing timing;
    bool withSettings = false;
};

void printRow(const Row& row) {
    std::printf("  %-22s %13.2f %12.2f %8.1f %13.2f\n", row.label.c_str(), row.timing.wallMilliseconds,
                row.timing.cpuMilliseconds, 1000.0 / row.timing.wallMilliseconds, row.timing.gpuMilliseconds);
}

// Settings as JSON: numbers as numbers, labels as text; a later value of a
// name replaces an earlier one.
nlohmann::ordered_json settingsJson(const std::vector<std::pair<std::string, std::string>>& values) {
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto& [name, value] : values) {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (!value.empty() && *end == '\0' && std::isfinite(number))
            settings[name] = number;
        else
            settings[name] = value;
    }
    return settings;
}

// Milliseconds rounded to microseconds, so the JSON stays readable.
double rounded(double milliseconds) {
    return std::round(milliseconds * 1000.0) / 1000.0;
}

}  // namespace

int runBench(const BenchOptions& options) {
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
    const FrameSize size = options.size;
    const InputSource source = describeInput(options.input, -1);
    std::unique_ptr<InputFeed> input = openInput(source, InputRequest{options.rate, 0.0, size, size, false});

    hostkit::GLContext context;
    context.makeCurrent();
    std::unique_ptr<hostkit::PluginLibrary> plugin = loadPlugin(pluginPath);
    EffectChain chain(*plugin, size.width, size.height, 1);
    PassThroughCopy copy;
    hostkit::HostFramebuffer copyTarget;
    OnExit releaseGL([&] {
        copy.release();
        copyTarget.release();
        input->release();
        chain.release();
        plugin->deinitialise();
    });

    const ParameterCatalog catalog(*plugin, chain.firstInstance());
    const AppliedParameters parameters = applyParameters(catalog, chain, options.parameters);
    const std::vector<std::pair<std::string, std::string>>& appliedSettings = parameters.values;
    // The instance to compare with: the same settings, then those of --versus.
    const bool versus = !options.versus.empty();
    std::unique_ptr<EffectChain> versusChain;
    OnExit releaseVersus([&] {
        if (versusChain)
            versusChain->release();
    });
    AppliedParameters versusParameters;
    if (versus) {
        versusChain = std::make_unique<EffectChain>(*plugin, size.width, size.height, 1);
        ParameterOptions versusOptions = options.parameters;
        versusOptions.settings.insert(versusOptions.settings.end(), options.versus.begin(), options.versus.end());
        versusParameters = applyParameters(catalog, *versusChain, versusOptions);
    }
    input->create();
    copy.create();
    copyTarget.create(size.width, size.height);

    const HostClock clock(0.0, options.rate, options.bpm);
    const auto drawChain = [&](EffectChain& target, const AppliedParameters& applied) {
        return [&target, &applied, &input](long frame, const HostTick& tick) {
            target.animate(applied.animations, tick.seconds);
            target.render(input->texture(), tick, frame);
        };
    };
    // The input first in every frame (what making it costs: drawing the demo
    // scene, or reading and uploading pictures; a render pays it on top of
    // the effect), then the effect, the instance it is compared with and the
    // copy, in turns.
    enum : size_t { kInputLane, kEffectLane, kCopyLane, kVersusLane };
    std::vector<Lane> lanes;
    lanes.emplace_back(
        [&](long frame, const HostTick& tick) { input->advance(static_cast<int>(frame), tick.seconds); });
    lanes.emplace_back(drawChain(chain, parameters));
    lanes.emplace_back([&](long, const HostTick&) {
        copyTarget.bind();
        copy.draw(input->texture());
    });
    if (versus)
        lanes.emplace_back(drawChain(*versusChain, versusParameters));
    Progress progress(options.warmUp + options.frames, versus ? "bench: effect, versus, copy and input"
                                                               : "bench: effect, copy and input");
    long framesDone = 0;
    measure(options.warmUp, options.frames, clock, lanes, progress, framesDone);
    progress.abandon();

    const Timing effectTiming = timingOf(lanes[kEffectLane], options.frames);
    const Timing copyTiming = timingOf(lanes[kCopyLane], options.frames);
    std::vector<Row> rows;
    rows.push_back({pluginName(*plugin), "effect", effectTiming, true});
    Timing versusTiming;
    if (versus) {
        versusTiming = timingOf(lanes[kVersusLane], options.frames);
        rows.push_back({"versus", "versus", versusTiming, true});
    }
    rows.push_back({"pass-through copy", "copy", copyTiming});
    rows.push_back({options.input.empty() ? "input: demo scene" : "input: read + upload", "input",
                    timingOf(lanes[kInputLane], options.frames)});

    const double copyWall = copyTiming.wallMilliseconds;
    const double versusWall = versusTiming.wallMilliseconds;
    const char* rendererText = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer = rendererText ? rendererText : "?";
    if (options.json) {
        const nlohmann::ordered_json settings = settingsJson(appliedSettings);
        const nlohmann::ordered_json versusSettings = settingsJson(versusParameters.values);
        nlohmann::ordered_json report;
        report["plugin"] = {{"name", pluginName(*plugin)}, {"path", pluginPath}};
        report["renderer"] = renderer;
        report["width"] = size.width;
        report["height"] = size.height;
        report["frames"] = options.frames;
        report["warm_up"] = options.warmUp;
        report["input"] = options.input.empty() ? "demo scene" : options.input;
        report["settings"] = settings;
        report["rows"] = nlohmann::ordered_json::array();
        for (const Row& row : rows)
            report["rows"].push_back({{"label", row.label},
                                      {"kind", row.kind},
                                      {"wall_ms", rounded(row.timing.wallMilliseconds)},
                                      {"cpu_ms", rounded(row.timing.cpuMilliseconds)},
                                      {"gpu_ms", rounded(row.timing.gpuMilliseconds)},
                                      {"fps", std::round(10000.0 / row.timing.wallMilliseconds) / 10.0},
                                      {"ratio_to_copy", std::round(row.timing.wallMilliseconds / copyWall * 100.0) / 100.0},
                                      {"width", size.width},
                                      {"height", size.height},
                                      {"settings", !row.withSettings ? nlohmann::ordered_json::object()
                                                   : row.kind == "versus" ? versusSettings
                                                                          : settings}});
        if (versus) {
            report["versus"] = options.versus;
            report["ratio_to_versus"] = std::round(effectTiming.wallMilliseconds / versusWall * 100.0) / 100.0;
        }
        std::printf("%s\n", report.dump(2).c_str());
        return 0;
    }
    std::printf("tevhost bench: %s (%s) at %dx%d, %ld frames after %ld warm-up, renderer %s\n",
                pluginName(*plugin).c_str(), pluginPath.c_str(), size.width, size.height, options.frames,
                options.warmUp, renderer.c_str());
    std::printf("  %-22s %13s %12s %8s %13s\n", "", "wall ms/frame", "CPU ms/frame", "fps", "GPU ms/frame");
    for (const Row& row : rows)
        printRow(row);
    std::printf("  %-22s %12.1fx\n", "effect / copy", effectTiming.wallMilliseconds / copyWall);
    if (versus) {
        std::string changes;
        for (const std::string& setting : options.versus)
            changes += (changes.empty() ? "" : ", ") + setting;
        std::printf("  %-22s %12.2fx   (versus: the same settings with %s)\n", "effect / versus",
                    effectTiming.wallMilliseconds / versusWall, changes.c_str());
    }
    std::printf("note: CPU is the host thread's own time in plugMain and GL submission; the renderer's worker "
                "threads are not in it\n");
    if (renderer.find("llvmpipe") != std::string::npos)
        std::printf("note: llvmpipe's timer queries can undercount (its rasteriser threads work outside the span "
                    "they time); the wall clock is the reliable figure\n");
    return 0;
}

}  // namespace tevhost
