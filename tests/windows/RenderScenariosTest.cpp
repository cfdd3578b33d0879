// The scenarios the Windows DLL is compared with: on one system they must
// repeat exactly, or an exact comparison across systems would mean nothing,
// and each must really take the route it stands for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RenderScenarios.h"
#include "support/PluginHarness.h"

namespace {

using render_scenarios::Scenario;
using render_scenarios::scenarioNamed;

const bool kDemoClock = (setenv("FX_DEMO_CLOCK", "1", 1), true);

bool samePictures(const std::vector<hostkit::Image>& a, const std::vector<hostkit::Image>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pixels != b[i].pixels)
            return false;
    return true;
}

// Each comparison renders both sequences in one context, as the program
// cache then compiles the programs once.
TEST(RenderScenarios, EveryScenarioRepeatsExactly)
{
    for (const Scenario& scenario : render_scenarios::scenarios()) {
        SCOPED_TRACE(scenario.name);
        testing_support::HostFixture host(scenario.width, scenario.height);
        const auto first = render_scenarios::render(host, scenario);
        ASSERT_EQ(first.size(), static_cast<size_t>(scenario.frames));
        EXPECT_TRUE(samePictures(first, render_scenarios::render(host, scenario)));
    }
}

// The half-size and debris scenarios differ from the same settings with
// their route switched off.
TEST(RenderScenarios, RoutesChangeThePicture)
{
    const struct {
        const char* scenario;
        const char* parameter;
        float offValue;
    } cases[] = {
        {"scaled-50", "Render_Scale", 1.0f},  // Full
        {"debris", "Material", 0.0f},         // None
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const Scenario& on = scenarioNamed(c.scenario);
        Scenario off = on;
        for (render_scenarios::Setting& setting : off.settings)
            if (std::strcmp(setting.parameter, c.parameter) == 0)
                setting.value = c.offValue;
        testing_support::HostFixture host(on.width, on.height);
        EXPECT_FALSE(samePictures(render_scenarios::render(host, on), render_scenarios::render(host, off)));
    }
}

}  // namespace
