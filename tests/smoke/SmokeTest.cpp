/*
 * Sends one picture through the plug-in and asks only for success codes and a visible result.
 */
#include <gtest/gtest.h>

#include "support/PluginHarness.h"

using namespace testing_support;

TEST(Smoke, RendersAFrame)
{
    HostFixture host(64, 36);
    host.setInput(makeTestPicture(64, 36));
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(host.render(instance, 1.0), 0u);
    const hostkit::Image out = host.readOutput();
    int lit = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            lit += out.pixel(x, y)[3] > 0;
    // Of 64 * 36 = 2304 pixels, more than 100 must have some alpha.
    EXPECT_GT(lit, 100);
    EXPECT_EQ(plugin().deinstantiate(instance), 0u);
}
