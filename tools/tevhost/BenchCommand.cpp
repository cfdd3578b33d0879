// tevhost bench: how long the effect takes per frame, next to a pass-through
// copy that tevhost draws itself at the same size in the same run.
//
// Wall time is measured around each frame with glFinish on both sides and a
// steady clock, so it covers exactly the GL work of that frame. GPU time
// comes from GL_TIME_ELAPSED queries; software renderers such as llvmpipe
// report less than the real cost there, because their rasteriser threads are
// not what the query times.

#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "tools/tevhost/CommandSupport.h"
#include "tools/tevhost/Commands.h"
#include "tools/tevhost/EffectChain.h"
#include "tools/tevhost/HostClock.h"
#include "tools/tevhost/PassThroughCopy.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tevhost {
namespace {

struct Timing {
    double wallMilliseconds = 0.0;  // mean per frame
    double gpuMilliseconds = 0.0;   // mean per frame
};

// Runs warmUp + frames frames of prepare(frame) and draw(frame), timing only
// draw and only for the last `frames`.
using Step = std::function<void(long, const HostTick&)>;
Timing measure(long warmUp, long frames, const HostClock& clock, const Step& prepare, const Step& draw) {
    std::vector<GLuint> queries(static_cast<size_t>(frames));
    glGenQueries(static_cast<GLsizei>(frames), queries.data());
    double wallSeconds = 0.0;
    for (long frame = 0; frame < warmUp + frames; ++frame) {
        const HostTick tick = clock.tick(frame);
        prepare(frame, tick);
        glFinish();
        const bool timed = frame >= warmUp;
        const auto start = std::chrono::steady_clock::now();
        if (timed)
            glBeginQuery(GL_TIME_ELAPSED, queries[static_cast<size_t>(frame - warmUp)]);
        draw(frame, tick);
        if (timed)
            glEndQuery(GL_TIME_ELAPSED);
        glFinish();
        if (timed)
            wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double gpuNanoseconds = 0.0;
    for (GLuint query : queries) {
        GLuint64 elapsed = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &elapsed);
        gpuNanoseconds += static_cast<double>(elapsed);
    }
    glDeleteQueries(static_cast<GLsizei>(frames), queries.data());
    return Timing{wallSeconds * 1000.0 / static_cast<double>(frames),
                  gpuNanoseconds / 1e6 / static_cast<double>(frames)};
}

void printRow(const std::string& label, const Timing& timing) {
    std::printf("  %-22s %12.2f %10.1f %14.2f\n", label.c_str(), timing.wallMilliseconds,
                1000.0 / timing.wallMilliseconds, timing.gpuMilliseconds);
}

}  // namespace

int runBench(const BenchOptions& options) {
    if (options.frames < 1)
        throw std::runtime_error("bench needs at least one frame (-n)");
    const std::string pluginPath = options.plugin.empty() ? defaultPluginPath() : options.plugin;
    const FrameSize size = parseFrameSize(options.size);
    std::unique_ptr<InputFeed> input = openInput(options.input, options.framesPerSecond, size, size, false);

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

    applySettings(*plugin, chain, options.settings);
    input->create();
    copy.create();
    copyTarget.create(size.width, size.height);

    const HostClock clock(0.0, options.framesPerSecond, options.bpm);
    const Step advanceInput = [&](long frame, const HostTick& tick) { input->advance(static_cast<int>(frame), tick.seconds); };
    const Step nothing = [](long, const HostTick&) {};
    const Timing effect = measure(options.warmUp, options.frames, clock, advanceInput,
                                  [&](long frame, const HostTick& tick) { chain.render(input->texture(), tick, frame); });
    const Timing passThrough = measure(options.warmUp, options.frames, clock, advanceInput, [&](long, const HostTick&) {
        copyTarget.bind();
        copy.draw(input->texture());
    });
    // What making the input costs (drawing the demo scene, or reading and
    // uploading pictures): a render pays it on top of the effect.
    const Timing inputCost = measure(options.warmUp, options.frames, clock, nothing, advanceInput);

    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("tevhost bench: %s (%s) at %dx%d, %ld frames after %ld warm-up, renderer %s\n",
                pluginName(*plugin).c_str(), pluginPath.c_str(), size.width, size.height, options.frames,
                options.warmUp, renderer ? renderer : "?");
    std::printf("  %-22s %12s %10s %14s\n", "", "wall ms/frame", "fps", "GPU ms/frame");
    printRow(pluginName(*plugin), effect);
    printRow("pass-through copy", passThrough);
    printRow(options.input.empty() ? "input: demo scene" : "input: read + upload", inputCost);
    std::printf("  %-22s %11.1fx\n", "effect / copy", effect.wallMilliseconds / passThrough.wallMilliseconds);
    if (renderer != nullptr && std::strstr(renderer, "llvmpipe") != nullptr)
        std::printf("note: llvmpipe's timer queries can undercount (its rasteriser threads work outside the span "
                    "they time); the wall clock is the reliable figure\n");
    return 0;
}

}  // namespace tevhost
