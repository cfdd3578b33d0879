#pragma once
// Short sequences rendered through the built plug-in the way a host renders
// them, one for each route the main output can take: straight into the host
// framebuffer, through a half-size target and an upscale, and through the
// debris target and composite. The Linux module writes them as reference
// frames; the Windows DLL, run under Wine, must give the same bytes.
//
// Host time advances exactly one frame step per frame and the plug-in's clock
// follows it (FX_DEMO_CLOCK, set by the caller before the first frame), so
// every run renders the same pictures.

#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/Image.h"

namespace testing_support {
struct HostFixture;
}

namespace render_scenarios {

struct Setting {
    const char* parameter;  // parameter name as the plug-in reports it
    float value;            // option parameters take the element index
};

struct Scenario {
    const char* name;  // also the reference file's name
    int width;
    int height;
    int frames;
    std::vector<Setting> settings;
};

const std::vector<Scenario>& scenarios();
// The scenario of that name; throws std::runtime_error when there is none.
const Scenario& scenarioNamed(const char* name);

// The input of a frame: an opaque ellipse over transparency that moves right
// three pixels per frame, so masks, motion, inertia and debris all have
// something to follow.
hostkit::Image inputFrame(const Scenario& scenario, int frame);

// Renders the scenario with a fresh instance in a context of its own and
// answers the host framebuffer after every frame (GL row order). Throws
// std::runtime_error when the plug-in refuses a step.
std::vector<hostkit::Image> render(const Scenario& scenario);
// The same in the host's context, which may have served other instances
// before; the host's size must be the scenario's.
std::vector<hostkit::Image> render(testing_support::HostFixture& host, const Scenario& scenario);

// Reference files: a small header and the frames' bytes.
void writeFrames(const std::string& path, const std::vector<hostkit::Image>& frames);
// Throws std::runtime_error when the file is missing or malformed.
std::vector<hostkit::Image> readFrames(const std::string& path);

// The parameter's index by name; throws std::runtime_error when there is none.
uint32_t parameterIndex(const char* name);

}  // namespace render_scenarios
