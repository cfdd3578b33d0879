// Viewports at and beyond the context's limits, through the entry point of
// the built plug-in: tall and wide ones render, ones no context can hold are
// refused at instantiate and at resize with FF_FAIL, with nothing left in the
// host's GL error queue, and the instance that refused a resize keeps
// rendering at its old size.

#include <GL/gl.h>
#include <GL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/PluginHarness.h"

namespace {

using namespace testing_support;
namespace ffgl = hostkit::ffgl;

// The largest side the context can render a viewport of.
struct ContextLimits {
    uint32_t width = 0, height = 0;

    static ContextLimits current()
    {
        GLint texture = 0, viewport[2] = {0, 0};
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        return {static_cast<uint32_t>(std::min(texture, viewport[0])),
                static_cast<uint32_t>(std::min(texture, viewport[1]))};
    }
};

std::string glErrors()
{
    std::string text;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        text += std::to_string(e) + " ";
    return text;
}

// Pixels whose colour exceeds their alpha; a valid premultiplied picture has
// none.
int invalidPixels(const hostkit::Image& image)
{
    int invalid = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel(x, y);
            invalid += std::max({p[0], p[1], p[2]}) > p[3];
        }
    return invalid;
}

struct Shape {
    const char* name;
    uint32_t width, height;  // 0 x 0 stands for (largest width) x 4
};

void PrintTo(const Shape& s, std::ostream* out)
{
    *out << s.name;
}

class RenderableViewport : public ::testing::TestWithParam<Shape> {};

TEST_P(RenderableViewport, RendersValidFramesWithoutGLErrors)
{
    hostkit::GLContext probe;
    probe.makeCurrent();
    const ContextLimits limits = ContextLimits::current();
    Shape shape = GetParam();
    if (shape.width == 0) {
        shape.width = limits.width;
        shape.height = 4;
    }

    HostFixture host(static_cast<int>(shape.width), static_cast<int>(shape.height));
    host.setInput(makeTestPicture(64, 36));
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u) << shape.width << "x" << shape.height << " was refused";
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(host.render(instance, frame / 30.0), ffgl::kSuccess) << "frame " << frame;
        EXPECT_EQ(glErrors(), "") << "frame " << frame;
    }
    EXPECT_EQ(invalidPixels(host.readOutput()), 0);
    EXPECT_EQ(plugin().deinstantiate(instance), ffgl::kSuccess);
}

// Tall: beyond 16384 / 480 the field once exceeded the texture limit and
// every frame failed. Wide: the widest viewport the context accepts.
INSTANTIATE_TEST_SUITE_P(Shapes, RenderableViewport,
                         ::testing::Values(Shape{"Tall", 64, 2200}, Shape{"WidestAccepted", 0, 0}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Sizes no context of the machine can hold, and the first ones past this
// context's limits.
std::vector<ffgl::FFGLViewportStruct> refusedViewports(const ContextLimits& limits)
{
    return {{0, 0, 1, 70000},       {0, 0, 70000, 1}, {0, 0, 1, 4294967295u}, {0, 0, 4294967295u, 4294967295u},
            {0, 0, limits.width + 1, 16}, {0, 0, 16, limits.height + 1}};
}

TEST(ViewportLimits, InstantiateRefusesViewportsBeyondTheContext)
{
    HostFixture host(64, 36);
    for (const ffgl::FFGLViewportStruct& viewport : refusedViewports(ContextLimits::current())) {
        SCOPED_TRACE(std::to_string(viewport.width) + "x" + std::to_string(viewport.height));
        EXPECT_EQ(plugin().call(ffgl::kInstantiateGL, ffgl::mixedFromPointer(&viewport), 0), ffgl::kFail);
        EXPECT_EQ(glErrors(), "");
    }
}

TEST(ViewportLimits, ResizeRefusesViewportsBeyondTheContextAndTheOldSizeStays)
{
    HostFixture host(64, 36);
    host.setInput(makeTestPicture(64, 36));
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    ASSERT_EQ(host.render(instance, 0.0), ffgl::kSuccess);

    for (const ffgl::FFGLViewportStruct& viewport : refusedViewports(ContextLimits::current())) {
        SCOPED_TRACE(std::to_string(viewport.width) + "x" + std::to_string(viewport.height));
        EXPECT_EQ(plugin().resize(instance, viewport), ffgl::kFail);
        EXPECT_EQ(glErrors(), "");
        EXPECT_EQ(host.render(instance, 1.0 / 30.0), ffgl::kSuccess);
        EXPECT_EQ(glErrors(), "");
    }

    // Sizes within the limits are taken: an empty one and a tall one.
    for (const ffgl::FFGLViewportStruct viewport : {ffgl::FFGLViewportStruct{0, 0, 0, 0},
                                                    ffgl::FFGLViewportStruct{0, 0, 64, 2200}}) {
        SCOPED_TRACE(std::to_string(viewport.width) + "x" + std::to_string(viewport.height));
        EXPECT_EQ(plugin().resize(instance, viewport), ffgl::kSuccess);
        EXPECT_EQ(host.render(instance, 2.0 / 30.0), ffgl::kSuccess);
        EXPECT_EQ(glErrors(), "");
    }
    EXPECT_EQ(invalidPixels(host.readOutput()), 0);
    EXPECT_EQ(plugin().deinstantiate(instance), ffgl::kSuccess);
}

}  // namespace
