// The 23 parameters as the host sees them: the effect's eight, then the
// framework's fifteen, each with its name, display name, type, default,
// range and option elements, and a fresh instance holding every default.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostCalls.h"

namespace host_tests {
namespace {

// Compares what the plug-in publishes about its parameters with a hand-written table, then checks
// that a new instance starts from the same defaults. Each table row stands for the parameter at
// the same index, so one loop can walk both side by side. Element records are read twice, once
// from the plug-in itself through handle 0 and once from the instance, and both must agree with
// the row.
struct Parameter {
    const char* name;
    const char* displayName;
    uint32_t type;
    // For an option parameter this is the index of the selected label: Scope's 1 means "Person".
    float defaultValue;
    // Option parameters report 0 to 1 whatever the number of labels, so this is no bound on the
    // index: Material has twelve labels and still a maximum of 1.
    float min;
    float max;
    std::vector<std::string> options;  // option labels in element order
};

// A row's position is the parameter's index, so inserting or moving a row shifts the expectation
// for those after it. The table is built on the first call and shared by reference afterwards.
const std::vector<Parameter>& lumeridgeParameters()
{
    static const std::vector<Parameter> table = {
        {"Slits", "Slits", kTypeStandard, 110.0f, 20.0f, 600.0f, {}},
        {"Amp", "Amp", kTypeStandard, 0.8f, 0.0f, 1.0f, {}},
        {"Freq", "Freq", kTypeStandard, 6.0f, 1.0f, 30.0f, {}},
        {"Speed", "Speed", kTypeStandard, 0.6f, 0.0f, 4.0f, {}},
        {"Glow", "Glow", kTypeStandard, 0.5f, 0.0f, 1.0f, {}},
        {"Sat", "Sat", kTypeStandard, 1.3f, 0.0f, 2.0f, {}},
        {"Volume_3D", "Volume 3D", kTypeStandard, 0.0f, 0.0f, 1.0f, {}},
        {"Mix", "Mix", kTypeStandard, 1.0f, 0.0f, 1.0f, {}},
        {"Motion_Mode", "Motion Mode", kTypeOption, 0.0f, 0.0f, 1.0f, {"No Motion", "Motion"}},
        {"Motion", "Motion", kTypeStandard, 1.0f, 0.0f, 1.0f, {}},
        {"Motion_Sens", "Motion Sens", kTypeStandard, 0.6f, 0.0f, 1.0f, {}},
        {"Motion_Decay", "Motion Decay", kTypeStandard, 0.92f, 0.0f, 0.99f, {}},
        {"Studio_3D", "Studio 3D", kTypeStandard, 0.0f, 0.0f, 1.0f, {}},
        {"Debris", "Debris", kTypeStandard, 0.35f, 0.0f, 1.0f, {}},
        {"Collide", "Collide", kTypeStandard, 1.0f, 0.0f, 1.0f, {}},
        {"Ground", "Ground", kTypeStandard, 1.0f, 0.0f, 1.0f, {}},
        {"Material", "Material", kTypeOption, 0.0f, 0.0f, 1.0f,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", kTypeStandard, 0.8f, 0.0f, 1.0f, {}},
        {"Inertia", "Inertia", kTypeStandard, 1.0f, 0.0f, 2.0f, {}},
        {"Scope", "Scope", kTypeOption, 1.0f, 0.0f, 1.0f, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", kTypeOption, 0.0f, 0.0f, 1.0f, {"Alpha (TevAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", kTypeStandard, 0.12f, 0.0f, 1.0f, {}},
        {"Render_Scale", "Render Scale", kTypeOption, 0.0f, 0.0f, 1.0f, {"Auto", "Full", "75%", "50%"}},
    };
    return table;
}

TEST(ParameterTable, DescribesAllParametersAndFreshInstancesHoldTheDefaults)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    // Handle 0 addresses the plug-in's own records in the element calls below, so a failed
    // instantiation has to stop the test here.
    ASSERT_NE(instance, 0u);
    const auto& table = lumeridgeParameters();
    // Both counts are asserted before the loop, since table[i] does no bounds check and a short
    // table would be read past its end.
    ASSERT_EQ(table.size(), kParameterCount);
    ASSERT_EQ(plugin().numParameters(), kParameterCount);

    for (uint32_t i = 0; i < kParameterCount; ++i) {
        const Parameter& p = table[i];
        SCOPED_TRACE(std::string("parameter ") + std::to_string(i) + " " + p.name);

        EXPECT_STREQ(plugin().parameterName(i), p.name);
        EXPECT_EQ(plugin().parameterDisplayName(instance, i), p.displayName);
        EXPECT_EQ(plugin().parameterType(i), p.type);
        // The default travels as the float's bits, in the parameter's own units.
        EXPECT_EQ(plugin().parameterDefault(i), mixedFromFloat(p.defaultValue));
        // No row has -1 as a minimum or maximum, so a call that reports success without writing
        // the range is noticed.
        float min = -1.0f, max = -1.0f;
        EXPECT_EQ(plugin().range(i, min, max), kSuccess);
        EXPECT_EQ(min, p.min);
        EXPECT_EQ(max, p.max);
        EXPECT_EQ(plugin().parameterUsage(i), kUsageStandard);
        EXPECT_EQ(plugin().parameterVisibility(0, i), 1u);

        // Range parameters carry one unnamed element of value 0; option
        // parameters one element per label, valued with its index.
        const std::vector<std::string> names = p.options.empty() ? std::vector<std::string>{""} : p.options;
        for (uintptr_t records : {uintptr_t{0}, instance}) {
            // The count has to match before the elements are visited, because the loop takes its
            // limit from the expected names.
            ASSERT_EQ(plugin().numParameterElements(records, i), names.size());
            for (uint32_t e = 0; e < names.size(); ++e) {
                const char* elementName = plugin().parameterElementName(records, i, e);
                // A null name must end the test here, as comparing it with a std::string would
                // read through the pointer.
                ASSERT_NE(elementName, nullptr) << "element " << e;
                EXPECT_EQ(elementName, names[e]) << "element " << e;
                // The fifth index of Material, "Water", is therefore expected to carry 5.0.
                const float value = p.options.empty() ? 0.0f : static_cast<float>(e);
                EXPECT_EQ(plugin().parameterElementDefault(records, i, e), mixedFromFloat(value)) << "element " << e;
            }
        }

        // The new instance starts from the published default.
        EXPECT_EQ(raw(kGetParameter, i, instance), mixedFromFloat(p.defaultValue));
    }
}

}  // namespace
}  // namespace host_tests
