#pragma once
// One instance of the plug-in playing a scenario (RenderScenarios.h) in a
// host's context. Several players may share a host, or use hosts of their
// own, and render their frames interleaved as a host with several layers does.

#include <cstdint>

#include "RenderScenarios.h"
#include "support/PluginHarness.h"

namespace render_scenarios {

class ScenarioPlayer {
public:
    // Instantiates in the host's context (made current) and applies the
    // scenario's settings. Throws std::runtime_error when the plug-in refuses.
    ScenarioPlayer(testing_support::HostFixture& host, const Scenario& scenario);
    // Deinstantiates, with the host's context made current, unless finish()
    // did already.
    ~ScenarioPlayer();
    ScenarioPlayer(const ScenarioPlayer&) = delete;
    ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

    // Makes the host's context current, uploads the frame's input, renders
    // it at the frame's host time and reads the host framebuffer back.
    hostkit::Image frame(int index);
    // Deinstantiates now, with the host's context made current.
    void finish();

    uintptr_t instance() const { return instance_; }

private:
    testing_support::HostFixture& host_;
    const Scenario& scenario_;
    uintptr_t instance_ = 0;
};

}  // namespace render_scenarios
