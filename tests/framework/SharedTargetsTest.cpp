// The per-context registry of shared render targets.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "framework/SharedTargets.h"
#include "hostkit/GLContext.h"
#include "platform/Platform.h"

namespace {

class SharedTargets : public testing::Test {
protected:
    void SetUp() override
    {
        // The loader looks up GL functions through the current context, so this has to come first.
        // If the loader fails, the fatal assertion keeps the test body from running.
        first.makeCurrent();
        ASSERT_TRUE(platform::startGLLoader());
    }
    hostkit::GLContext first;
};

TEST_F(SharedTargets, SameContextAndSizeShareOneCountedEntry)
{
    fx::SharedTargetHandle a, b;
    ASSERT_TRUE(fx::acquireSharedTarget(a, 96, 54));
    ASSERT_TRUE(fx::acquireSharedTarget(b, 96, 54));
    ASSERT_EQ(a.entry, b.entry);
    EXPECT_EQ(a.entry->refCount, 2);
    ASSERT_EQ(fx::sharedTargetEntries().size(), 1u);

    // Acquiring again through the same handle changes nothing.
    ASSERT_TRUE(fx::acquireSharedTarget(a, 96, 54));
    EXPECT_EQ(a.entry->refCount, 2);

    // Kept in a local because b is already empty when the last framebuffer check needs the name.
    const GLuint framebuffer = b->framebufferId();
    fx::releaseSharedTarget(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.entry->refCount, 1);
    // The first release only takes the count from 2 to 1, so the GL object must survive it.
    EXPECT_TRUE(glIsFramebuffer(framebuffer));

    fx::releaseSharedTarget(b);
    EXPECT_TRUE(fx::sharedTargetEntries().empty());
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    fx::releaseSharedTarget(b);  // empty handle: nothing happens
}

TEST_F(SharedTargets, ASizeChangeSwapsEntries)
{
    fx::SharedTargetHandle a, other;
    ASSERT_TRUE(fx::acquireSharedTarget(a, 960, 540));
    ASSERT_TRUE(fx::acquireSharedTarget(other, 1440, 810));
    // The handle leaves the 960 x 540 entry, whose count falls from 1 to 0, and joins the one held
    // by other, whose count rises from 1 to 2.
    ASSERT_TRUE(fx::acquireSharedTarget(a, 1440, 810));
    EXPECT_EQ(a.entry, other.entry);
    EXPECT_EQ(a.entry->refCount, 2);
    ASSERT_EQ(fx::sharedTargetEntries().size(), 1u);  // the 960 x 540 one was the last reference
    EXPECT_EQ(fx::sharedTargetEntries()[0]->width, 1440);
    fx::releaseSharedTarget(a);
    fx::releaseSharedTarget(other);
    EXPECT_TRUE(fx::sharedTargetEntries().empty());
}

TEST_F(SharedTargets, EachContextHasItsOwnEntry)
{
    fx::SharedTargetHandle a, b;
    ASSERT_TRUE(fx::acquireSharedTarget(a, 64, 32));
    hostkit::GLContext second;
    // Framebuffer objects are not shared between GL contexts, so the same 64 x 32 request must now
    // make a second entry.
    second.makeCurrent();
    ASSERT_TRUE(fx::acquireSharedTarget(b, 64, 32));
    EXPECT_NE(a.entry, b.entry);
    EXPECT_EQ(fx::sharedTargetEntries().size(), 2u);
    EXPECT_EQ(b.entry->context, platform::currentGLContext());
    // Each handle is released while its own context is current, because GL deletes names in the
    // current context and the same number may name another object elsewhere.
    fx::releaseSharedTarget(b);
    first.makeCurrent();
    fx::releaseSharedTarget(a);
    EXPECT_TRUE(fx::sharedTargetEntries().empty());
}

TEST_F(SharedTargets, FailedCreationLeavesTheHandleEmpty)
{
    fx::SharedTargetHandle a;
    ASSERT_TRUE(fx::acquireSharedTarget(a, 16, 16));
    // A width of 0 makes the request fail, and the handle also gives up the 16 x 16 entry it held.
    // That was the last reference, so the registry ends up empty.
    EXPECT_FALSE(fx::acquireSharedTarget(a, 0, 16));
    EXPECT_FALSE(a);
    EXPECT_TRUE(fx::sharedTargetEntries().empty());
}

}  // namespace
