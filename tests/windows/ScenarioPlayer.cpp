/*
 * Holds one plug-in instance from construction to finish() and renders scenario frames with it.
 * instance_ doubles as the state: nonzero while the instance exists, 0 before and after. The host
 * and the scenario are kept by reference, so both must outlive the player.
 */
#include "ScenarioPlayer.h"

#include <stdexcept>
#include <string>

namespace render_scenarios {
namespace {

using testing_support::plugin;

constexpr double kFrameStep = 1.0 / 30.0;

void require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

}  // namespace

ScenarioPlayer::ScenarioPlayer(testing_support::HostFixture& host, const Scenario& scenario)
    : host_(host), scenario_(scenario)
{
    host_.context.makeCurrent();
    instance_ = host_.instantiate();
    require(instance_ != 0, std::string(scenario_.name) + ": instantiate failed");
    for (const Setting& setting : scenario_.settings) {
        if (plugin().setParameterFloat(instance_, parameterIndex(setting.parameter), setting.value) != 0) {
            // A constructor that throws gets no destructor call, so the instance has to be
            // released here.
            finish();
            throw std::runtime_error(std::string(scenario_.name) + ": setting " + setting.parameter + " failed");
        }
    }
}

ScenarioPlayer::~ScenarioPlayer()
{
    finish();
}

hostkit::Image ScenarioPlayer::frame(int index)
{
    host_.context.makeCurrent();
    host_.setInput(inputFrame(scenario_, index));
    // Time follows from the index alone: frame 15 is rendered at 0.5 seconds.
    require(host_.render(instance_, index * kFrameStep) == 0,
            std::string(scenario_.name) + ": frame " + std::to_string(index) + " failed");
    return host_.readOutput();
}

void ScenarioPlayer::finish()
{
    if (instance_ == 0)
        return;
    host_.context.makeCurrent();
    plugin().deinstantiate(instance_);
    // The zero makes a second call, such as the destructor's, do nothing.
    instance_ = 0;
}

}  // namespace render_scenarios
