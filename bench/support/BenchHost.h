#pragma once
// A minimal host for the leak and soak benchmarks: a headless context with
// an input picture (a disc that moves from frame to frame over a ramp) and a
// framebuffer, and one call that renders a frame the way a host does.

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "hostkit/GLContext.h"
#include "hostkit/HostFrame.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Image.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Texture.h"
#include "tools/fuzz/GLObjectCensus.h"

namespace bench {

namespace ffgl = hostkit::ffgl;

class BenchHost {
public:
    BenchHost(const hostkit::PluginLibrary& library, int width, int height)
        : library(library), width(width), height(height)
    {
        context.makeCurrent();
        input.allocate(width, height);
        target.create(width, height);
    }
    ~BenchHost()
    {
        context.makeCurrent();
        input.release();
        target.release();
    }

    void makeCurrent() { context.makeCurrent(); }

    uintptr_t instantiate() const
    {
        return library.instantiate(ffgl::FFGLViewportStruct{0, 0, static_cast<uint32_t>(width),
                                                              static_cast<uint32_t>(height)});
    }

    // One frame at host time `seconds`; throws when the plug-in fails it.
    void render(uintptr_t instance, double seconds)
    {
        input.upload(picture(seconds));
        if (hostkit::renderFrame(library, instance, input, target, seconds) != ffgl::kSuccess)
            throw std::runtime_error("the plug-in failed a frame");
    }

    // The GL objects of this host's context that are not the host's own.
    fuzz::GLObjectCensus census()
    {
        context.makeCurrent();
        glFinish();
        return fuzz::GLObjectCensus::take({input.name(), target.colorTexture()}, {target.framebuffer()});
    }

private:
    hostkit::Image picture(double seconds) const
    {
        hostkit::Image image(width, height);
        const float cx = 0.5f + 0.3f * static_cast<float>(std::sin(seconds * 2.0));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = image.pixel(x, y);
                const float u = (x + 0.5f) / static_cast<float>(width), v = (y + 0.5f) / static_cast<float>(height);
                const float d = std::hypot((u - cx) * static_cast<float>(width) / static_cast<float>(height), v - 0.5f);
                p[0] = static_cast<uint8_t>(255.0f * u);
                p[1] = static_cast<uint8_t>(255.0f * v);
                p[2] = 160;
                p[3] = d < 0.3f ? 255 : 0;
            }
        return image;
    }

    const hostkit::PluginLibrary& library;
    int width, height;
    hostkit::GLContext context;
    hostkit::Texture input;
    hostkit::HostFramebuffer target;
};

// The options both benchmarks take: a count (`--cycles N`, `--frames N`) and
// `--size WxH`. A malformed or non-positive value prints the usage and exits
// with status 2.
struct BenchOptions {
    int count = 0;
    int width = 0, height = 0;
};

inline BenchOptions parseBenchOptions(int argc, char** argv, const char* program, const char* countOption,
                                      BenchOptions options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == countOption && i + 1 < argc)
            options.count = std::atoi(argv[++i]);
        else if (arg != "--size" || i + 1 >= argc ||
                 std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2)
            options.count = 0;
    }
    if (options.count < 1 || options.width < 1 || options.height < 1) {
        std::fprintf(stderr, "usage: %s [%s N] [--size WxH] (positive numbers)\n", program, countOption);
        std::exit(2);
    }
    return options;
}

}  // namespace bench
