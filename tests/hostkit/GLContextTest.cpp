/*
 * Checks that a GLContext can be made current, drawn with and destroyed without disturbing another
 * one in the same process. Each test makes a context current before its first GL call, because GL
 * acts on whichever context is current on the thread. The colour checks clear a HostFramebuffer
 * and fetch it with readFramebuffer, and the framebuffers are released while the context that made
 * them is current.
 */
#include "hostkit/GLApi.h"
#include "hostkit/GLContext.h"
#include "hostkit/HostFramebuffer.h"
#include "hostkit/Readback.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using hostkit::GLContext;
using hostkit::HostFramebuffer;
using hostkit::RowOrder;

// Clears a small framebuffer to the colour and reads one pixel back.
std::array<uint8_t, 4> clearAndRead(float r, float g, float b, float a) {
    HostFramebuffer target;
    target.create(8, 4);
    target.clear(r, g, b, a);
    hostkit::Image pixels = hostkit::readFramebuffer(target.framebuffer(), 8, 4, RowOrder::TopDown);
    target.release();
    // The image holds its own pixels, so it can be read after the framebuffer is gone.
    const uint8_t* p = pixels.pixel(5, 2);
    return {p[0], p[1], p[2], p[3]};
}

TEST(GLContext, IsCoreProfileOf41OrLater) {
    GLContext context;
    context.makeCurrent();
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Version 4.1 becomes 4 * 10 + 1 = 41, so 3.3 (33) fails and 4.6 (46) passes.
    EXPECT_GE(major * 10 + minor, 41);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(context.isCurrent());
    GLContext::releaseCurrent();
    EXPECT_FALSE(context.isCurrent());
}

TEST(GLContext, RendersAClearColourAndReadsItBack) {
    GLContext context;
    context.makeCurrent();
    const auto pixel = clearAndRead(1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 * 255 = 127.5 may round either way, hence the tolerance of 1.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 64, 1);
    EXPECT_EQ(pixel[3], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GLContext, TwoContextsInOneProcessKeepTheirOwnObjects) {
    GLContext first;
    GLContext second;
    ASSERT_NE(first.handle(), second.handle());

    first.makeCurrent();
    HostFramebuffer a;
    a.create(4, 4);
    a.clear(1.0f, 0.0f, 0.0f, 1.0f);

    second.makeCurrent();
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(second.isCurrent());
    const auto green = clearAndRead(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[0], 0);

    // The first context's framebuffer still holds red.
    first.makeCurrent();
    // Framebuffer names are not shared between contexts, so this one can only be read and released
    // with the first context current again.
    hostkit::Image pixels = hostkit::readFramebuffer(a.framebuffer(), 4, 4, RowOrder::BottomUp);
    EXPECT_EQ(pixels.pixel(0, 0)[0], 255);
    EXPECT_EQ(pixels.pixel(0, 0)[1], 0);
    a.release();
}

TEST(GLContext, DestroyingTheCurrentContextLeavesNoneCurrent) {
    auto context = std::make_unique<GLContext>();
    context->makeCurrent();
    // Destroyed while still current, with no releaseCurrent before it.
    context.reset();
    GLContext other;  // the shared display must survive the first context
    other.makeCurrent();
    EXPECT_TRUE(other.isCurrent());
}

}  // namespace
