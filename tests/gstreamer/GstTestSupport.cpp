// The environment every test of the GStreamer elements runs in, set before
// main so that GStreamer, the plug-ins and the tools the tests start all see
// it: headless GL through EGL's device platform, the built plug-in on
// GST_PLUGIN_PATH with a registry of its own, the probe fixture on
// FFGL_PLUGIN_PATH (Tev Lumeridge is found beside the plug-in), and the
// effect clock following host time so renders repeat.

#include <cstdlib>
#include <filesystem>

namespace {

bool setTestEnvironment() {
    setenv("GST_PLUGIN_PATH", GSTFFGL_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", GSTFFGL_REGISTRY, 1);
    setenv("FFGL_PLUGIN_PATH", std::filesystem::path(PROBE_EFFECT_PATH).parent_path().c_str(), 1);
    setenv("GST_GL_PLATFORM", "egl", 1);
    setenv("GST_GL_WINDOW", "egl-device", 1);
    unsetenv("GST_GL_API");
    setenv("FX_DEMO_CLOCK", "1", 1);
    return true;
}

[[maybe_unused]] const bool gEnvironmentSet = setTestEnvironment();

}  // namespace
