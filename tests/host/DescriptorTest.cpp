// What a host learns before it creates anything: the descriptor bytes, the
// capability answers and the symbols the library exports.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "host/HostCalls.h"

namespace host_tests {
namespace {

TEST(Descriptor, InfoStructBytes)
{
    const Mixed answer = raw(kGetInfo, 0);
    ASSERT_FALSE(isNullOrFailPointer(answer));

    // API 2.1, "R7K2", the 13-character name padded with zero bytes, type 0.
    const std::array<unsigned char, 32> expected = {
        2, 0, 0, 0,  1, 0, 0, 0,  'R', '7', 'K', '2',
        'T', 'e', 'v', ' ', 'L', 'u', 'm', 'e', 'r', 'i', 'd', 'g', 'e', 0, 0, 0,
        0, 0, 0, 0};
    std::array<unsigned char, 32> actual{};
    std::memcpy(actual.data(), pointerFromMixed(answer), actual.size());
    EXPECT_EQ(actual, expected);
}

TEST(Descriptor, ExtendedInfoFollowsTheInfoStruct)
{
    const Mixed info = raw(kGetInfo, 0);
    const Mixed extended = raw(kGetExtendedInfo, 0);
    ASSERT_FALSE(isNullOrFailPointer(extended));
    EXPECT_EQ(extended, info + 32);

    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(pointerFromMixed(extended));
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    ASSERT_NE(ext->Description, nullptr);
    ASSERT_NE(ext->About, nullptr);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
}

TEST(Descriptor, CapabilityAnswers)
{
    const struct {
        uint32_t capability;
        Mixed answer;
    } cases[] = {
        {kCapSetTime, 1},
        {kCapMinimumInputFrames, 1},
        {kCapMaximumInputFrames, 1},
        {kCapTopLeftTextureOrientation, 0},
        {0, 0},
        {4, 0},
        {15, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw(kGetPluginCaps, c.capability), c.answer) << "capability " << c.capability;
}

// The library exports exactly its two entry points; everything else stays
// hidden so no symbol can clash with the host or another plug-in. (The
// Windows test program reads the DLL's export table instead.)
#ifndef _WIN32
TEST(Descriptor, ExportsOnlyTheEntryPoints)
{
    const std::string command = std::string("nm -D --defined-only '") + TEV_PLUGIN_PATH + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    std::string output;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        output += line;
        char name[1024] = {};
        if (std::sscanf(line, "%*s %*s %1023s", name) == 1)
            names.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(names, (std::set<std::string>{"SetLogCallback", "plugMain"})) << output;
}
#endif

int logCalls = 0;
void countingLog(const char*)
{
    ++logCalls;
}

// The host's log function is stored, never called: not while instantiating,
// rendering or tearing down.
TEST(Descriptor, LogCallbackIsNeverCalled)
{
    ASSERT_TRUE(plugin().hasSetLogCallback());
    plugin().setLogCallback(&countingLog);
    {
        Host host;
        const uintptr_t instance = host.instantiate();
        ASSERT_NE(instance, 0u);
        host.fixture.setInput(testing_support::makeTestPicture(16, 16));
        EXPECT_EQ(host.fixture.render(instance), kSuccess);
    }
    EXPECT_EQ(plugin().deinitialise(), kSuccess);
    plugin().setLogCallback(nullptr);
    EXPECT_EQ(logCalls, 0);
}

}  // namespace
}  // namespace host_tests
