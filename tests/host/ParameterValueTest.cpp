// Parameter values through the host protocol: what is stored and read back,
// how it is displayed, and that every instance keeps its own values and
// element records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/HostCalls.h"

namespace host_tests {
namespace {

constexpr uint32_t kSlits = 0;
constexpr uint32_t kAmp = 1;
constexpr uint32_t kMotion = 9;
constexpr uint32_t kMaterial = 16;      // 12 options
constexpr uint32_t kRenderScale = 22;  // 4 options

// Range parameters store what the host sends, unclamped and unscaled; option
// parameters keep any index inside the list (fraction included) and fall
// back to 0 for anything outside it.
TEST(ParameterValues, SetThenGetAnswersTheStoredFloatBits)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        uint32_t index;
        float sent;
        Mixed answer;
    } cases[] = {
        {kAmp, 0.5f, 0x3F000000u},
        {kSlits, 110.0f, mixedFromFloat(110.0f)},
        {kSlits, 700.0f, mixedFromFloat(700.0f)},
        {kMotion, -0.25f, mixedFromFloat(-0.25f)},
        {kMaterial, 2.7f, mixedFromFloat(2.7f)},
        {kMaterial, 11.0f, mixedFromFloat(11.0f)},
        {kMaterial, 12.0f, 0},
        {kRenderScale, 1.9f, mixedFromFloat(1.9f)},
        {kRenderScale, -0.5f, mixedFromFloat(-0.5f)},
        {kRenderScale, 5.0f, 0},
        {kRenderScale, -1.0f, 0},
        {kRenderScale, nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plugin().setParameterFloat(instance, c.index, c.sent), kSuccess)
            << "parameter " << c.index << " <- " << c.sent;
        EXPECT_EQ(raw(kGetParameter, c.index, instance), c.answer) << "parameter " << c.index << " <- " << c.sent;
    }
}

TEST(ParameterValues, DisplayTextIsTheValueInFixedNotation)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    const struct {
        uint32_t index;
        float value;
        std::string text;
    } cases[] = {
        {kAmp, 0.5f, "0.500000"},
        {kSlits, 110.0f, "110.000000"},
        {kSlits, -3.25f, "-3.250000"},
        {kMaterial, 2.7f, "2.700000"},
        {kMaterial, 2.0f, "2.000000"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(plugin().setParameterFloat(instance, c.index, c.value), kSuccess);
        const char* display = plugin().parameterDisplay(instance, c.index);
        ASSERT_NE(display, nullptr) << c.text;
        // The rest of the 16-byte buffer is zero.
        EXPECT_EQ(std::string(display, 16), c.text + std::string(16 - c.text.size(), '\0'));
    }
}

// Texts of 16 characters or more fill the whole buffer with no terminator.
TEST(ParameterValues, LongDisplayTextFillsSixteenBytesWithoutTerminator)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    const struct {
        float value;
        const char* first16;
    } cases[] = {
        {1.0e9f, "1000000000.00000"},
        {-1.0e9f, "-1000000000.0000"},
        {123456792.0f, "123456792.000000"},  // exactly 16 characters
    };
    for (const auto& c : cases) {
        ASSERT_EQ(plugin().setParameterFloat(instance, kSlits, c.value), kSuccess);
        const char* display = plugin().parameterDisplay(instance, kSlits);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(std::string(display, 16), c.first16);
    }
}

TEST(ParameterValues, InstancesKeepTheirOwnValues)
{
    Host host;
    const uintptr_t a = host.instantiate();
    const uintptr_t b = host.instantiate();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(a, b);

    ASSERT_EQ(plugin().setParameterFloat(a, kSlits, 300.0f), kSuccess);
    ASSERT_EQ(plugin().setParameterFloat(b, kMaterial, 3.0f), kSuccess);
    EXPECT_EQ(plugin().getParameterFloat(a, kSlits), 300.0f);
    EXPECT_EQ(plugin().getParameterFloat(b, kSlits), 110.0f);
    EXPECT_EQ(plugin().getParameterFloat(a, kMaterial), 0.0f);
    EXPECT_EQ(plugin().getParameterFloat(b, kMaterial), 3.0f);
    // The plug-in's published defaults are untouched.
    EXPECT_EQ(plugin().parameterDefaultFloat(kSlits), 110.0f);

    // A new instance starts from the defaults, not from a sibling's values.
    const uintptr_t c = host.instantiate();
    ASSERT_NE(c, 0u);
    EXPECT_EQ(plugin().getParameterFloat(c, kSlits), 110.0f);
    EXPECT_EQ(plugin().getParameterFloat(c, kMaterial), 0.0f);
}

TEST(ParameterValues, ElementValueChangesOnlyThatInstancesRecord)
{
    Host host;
    const uintptr_t a = host.instantiate();
    const uintptr_t b = host.instantiate();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);

    EXPECT_EQ(plugin().setParameterElementValue(a, kSlits, 0, 0.75f), kSuccess);
    EXPECT_EQ(plugin().setParameterElementValue(a, kMaterial, 2, 9.5f), kSuccess);

    const struct {
        uintptr_t records;
        float slitsElement;
        float materialElement2;
    } cases[] = {{a, 0.75f, 9.5f}, {b, 0.0f, 2.0f}, {0, 0.0f, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records == a ? "changed instance" : c.records == b ? "other instance" : "plug-in");
        EXPECT_EQ(plugin().parameterElementDefault(c.records, kSlits, 0), mixedFromFloat(c.slitsElement));
        EXPECT_EQ(plugin().parameterElementDefault(c.records, kMaterial, 2), mixedFromFloat(c.materialElement2));
        EXPECT_STREQ(plugin().parameterElementName(c.records, kMaterial, 2), "Fragment");
    }
    // Elements describe; they are not the value.
    EXPECT_EQ(plugin().getParameterFloat(a, kSlits), 110.0f);
    EXPECT_EQ(plugin().getParameterFloat(a, kMaterial), 0.0f);
}

// Display names are given without asking the host to refresh, so a new
// instance has nothing pending.
TEST(ParameterValues, FreshInstanceHasNoPendingEvents)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);

    GetParamEventsStruct count{99, 0, nullptr};
    EXPECT_EQ(plugin().parameterEvents(instance, count), kSuccess);
    EXPECT_EQ(count.numEvents, 0u);

    ParamEventStruct entries[4] = {};
    entries[0].ParameterNumber = 77;
    GetParamEventsStruct drain{4, 0, entries};
    EXPECT_EQ(plugin().parameterEvents(instance, drain), kSuccess);
    EXPECT_EQ(drain.numEvents, 0u);
    EXPECT_EQ(entries[0].ParameterNumber, 77u);
}

}  // namespace
}  // namespace host_tests
