// The DLL renders the same bytes as the Linux module: every route of the main
// output (direct, half size with the upscale, debris) over a short sequence,
// compared exactly with the frames the Linux module wrote for the same input,
// times and parameters. Both end in Mesa's llvmpipe, so any difference is a
// fault of the Windows build (compiler, loader, context identity), not of
// rounding.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "RenderScenarios.h"
#include "WindowsTestSupport.h"

namespace render_scenarios {

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

}  // namespace render_scenarios

namespace {

using render_scenarios::Scenario;

class ReferenceFrames : public ::testing::TestWithParam<Scenario> {};

TEST_P(ReferenceFrames, MatchTheLinuxModuleExactly)
{
    const Scenario& scenario = GetParam();
    const std::vector<hostkit::Image> expected = windows_test::referenceFrames(scenario);
    ASSERT_FALSE(expected.empty());
    const std::vector<hostkit::Image> actual = render_scenarios::render(scenario);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        windows_test::expectSameFrame(actual[i], expected[i],
                                      "windows-" + std::string(scenario.name) + "-frame" + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(Routes, ReferenceFrames, ::testing::ValuesIn(render_scenarios::scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
