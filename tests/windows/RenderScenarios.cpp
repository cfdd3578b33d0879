/*
 * Keeps the fixed list of scenarios, plays one through a ScenarioPlayer and stores the frames in a
 * small binary file that can be read back. The render() that takes only a scenario makes a host of
 * the right size and hands over to the overload that drives the player frame by frame.
 * writeFrames() and readFrames() share kMagic and the order of the header fields, so a change to
 * one needs the same change in the other and freshly written reference files. Failed checks leave
 * as std::runtime_error.
 */
#include "RenderScenarios.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "ScenarioPlayer.h"
#include "support/PluginHarness.h"
#include "support/TestPictures.h"

namespace render_scenarios {
namespace {

using testing_support::plugin;

constexpr char kMagic[4] = {'T', 'E', 'V', 'F'};

// Option elements of the parameters the scenarios set.
constexpr float kScaleFull = 1.0f;
constexpr float kScaleHalf = 3.0f;
constexpr float kMaterialNone = 0.0f;
constexpr float kMaterialFragment = 2.0f;
constexpr float kMotionOn = 1.0f;

void require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

}  // namespace

hostkit::Image inputFrame(const Scenario& scenario, int frame)
{
    return testing_support::movingSubject(scenario.width, scenario.height, 3.0f * frame);
}

const std::vector<Scenario>& scenarios()
{
    // A changed value, size or frame count makes existing reference files stale, as they hold the
    // pictures of the old scenario.
    static const std::vector<Scenario> list = {
        {"direct", 96, 64, 5,
         {{"Render_Scale", kScaleFull}, {"Material", kMaterialNone}, {"Slits", 40.0f}, {"Volume_3D", 0.6f},
          {"Motion_Mode", kMotionOn}, {"Studio_3D", 0.5f}}},
        {"scaled-50", 96, 64, 5, {{"Render_Scale", kScaleHalf}, {"Material", kMaterialNone}, {"Glow", 0.9f}}},
        {"debris", 96, 64, 6,
         {{"Render_Scale", kScaleFull}, {"Material", kMaterialFragment}, {"Debris", 0.8f}, {"Studio_3D", 0.6f}}},
    };
    return list;
}

const Scenario& scenarioNamed(const char* name)
{
    for (const Scenario& scenario : scenarios())
        if (std::strcmp(scenario.name, name) == 0)
            return scenario;
    throw std::runtime_error(std::string("no scenario ") + name);
}

uint32_t parameterIndex(const char* name)
{
    return plugin().parameterIndex(name);
}

std::vector<hostkit::Image> render(const Scenario& scenario)
{
    testing_support::HostFixture host(scenario.width, scenario.height);
    return render(host, scenario);
}

std::vector<hostkit::Image> render(testing_support::HostFixture& host, const Scenario& scenario)
{
    ScenarioPlayer player(host, scenario);
    std::vector<hostkit::Image> frames;
    for (int frame = 0; frame < scenario.frames; ++frame)
        frames.push_back(player.frame(frame));
    player.finish();
    return frames;
}

void writeFrames(const std::string& path, const std::vector<hostkit::Image>& frames)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    require(static_cast<bool>(file), "cannot write " + path);
    // Width and height come from the first frame alone, so all frames must share one size. An
    // empty list writes 0, 0, 0, which readFrames() refuses.
    const uint32_t header[3] = {static_cast<uint32_t>(frames.empty() ? 0 : frames.front().width),
                                static_cast<uint32_t>(frames.empty() ? 0 : frames.front().height),
                                static_cast<uint32_t>(frames.size())};
    file.write(kMagic, sizeof kMagic);
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    for (const hostkit::Image& frame : frames)
        file.write(reinterpret_cast<const char*>(frame.pixels.data()), static_cast<std::streamsize>(frame.byteSize()));
    // Closing flushes what is still buffered, so the check below also catches a write that fails
    // only at the end, such as on a full disk.
    file.close();
    require(static_cast<bool>(file), "cannot write " + path);
}

std::vector<hostkit::Image> readFrames(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    require(static_cast<bool>(file), "no reference frames at " + path);
    char magic[4] = {};
    uint32_t header[3] = {};
    file.read(magic, sizeof magic);
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // The sizes are checked before they are used, so a damaged header cannot ask for a huge
    // allocation: 96 x 64 with 5 frames passes, a width of 5000 throws. A header cut short fails
    // on the stream state first.
    require(file && std::memcmp(magic, kMagic, sizeof magic) == 0 && header[0] > 0 && header[0] <= 4096 &&
                header[1] > 0 && header[1] <= 4096 && header[2] <= 1000,
            path + " is not a reference frame file");
    std::vector<hostkit::Image> frames;
    for (uint32_t i = 0; i < header[2]; ++i) {
        hostkit::Image frame(static_cast<int>(header[0]), static_cast<int>(header[1]));
        file.read(reinterpret_cast<char*>(frame.pixels.data()), static_cast<std::streamsize>(frame.byteSize()));
        require(static_cast<bool>(file), path + " ends before frame " + std::to_string(i));
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace render_scenarios
