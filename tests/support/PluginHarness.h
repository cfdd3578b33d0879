#pragma once
// A small host for tests: the built plug-in, a headless GL context, an input
// texture and a host framebuffer, and one call that renders a frame the way a
// host does.

#include <memory>
#include <string>
#include <vector>

#include "hostkit/GLApi.h"
#include "hostkit/GLContext.h"
#include "hostkit/HostFrame.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Image.h"
#include "hostkit/PluginLibrary.h"
#include "hostkit/Readback.h"
#include "hostkit/Texture.h"

namespace testing_support {

inline hostkit::PluginLibrary& plugin()
{
    static hostkit::PluginLibrary library(TEV_PLUGIN_PATH);
    return library;
}

// Straight-alpha RGBA test picture: a colour ramp with an opaque ellipse in a
// transparent surround, so masks, alpha and colour all have structure.
inline hostkit::Image makeTestPicture(int width, int height)
{
    hostkit::Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel(x, y);
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            const float dx = (u - 0.5f) / 0.35f, dy = (v - 0.5f) / 0.4f;
            const bool inside = dx * dx + dy * dy < 1.0f;
            p[0] = static_cast<uint8_t>(255.0f * u);
            p[1] = static_cast<uint8_t>(255.0f * v);
            p[2] = static_cast<uint8_t>(((x / 4 + y / 4) % 2) ? 220 : 40);
            p[3] = inside ? 255 : 0;
        }
    }
    return image;
}

// A host with its context current. Frames render into `target`.
struct HostFixture {
    hostkit::GLContext context;
    hostkit::Texture input;
    hostkit::HostFramebuffer target;
    int width;
    int height;

    HostFixture(int w, int h) : width(w), height(h)
    {
        context.makeCurrent();
        target.create(w, h);
    }
    ~HostFixture()
    {
        input.release();
        target.release();
    }

    uintptr_t instantiate()
    {
        return plugin().instantiate(hostkit::ffgl::FFGLViewportStruct{0, 0, static_cast<uint32_t>(width),
                                                                       static_cast<uint32_t>(height)});
    }

    void setInput(const hostkit::Image& image)
    {
        if (!input.allocated())
            input.allocate(image.width, image.height);
        input.upload(image);
    }

    // One frame: host framebuffer bound, viewport set, FF_PROCESS_OPENGL.
    uint32_t render(uintptr_t instance, double hostTime = 0.0)
    {
        return hostkit::renderFrame(plugin(), instance, input, target, hostTime);
    }

    hostkit::Image readOutput() const
    {
        return hostkit::readFramebuffer(target.framebuffer(), width, height, hostkit::RowOrder::BottomUp);
    }
};

}  // namespace testing_support
