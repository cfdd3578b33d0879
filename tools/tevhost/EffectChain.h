#pragma once
// K instances of one effect in one GL context, each rendering into a host
// framebuffer of its own: instance 0 reads the render's input, every further
// instance reads the framebuffer of the one before it.
//
// For each instance and frame the host does what an FFGL host does: it sends
// the time and the beat, binds the instance's framebuffer for drawing with the
// viewport covering it, and calls FF_PROCESS_OPENGL with the input textures
// and that framebuffer's name as HostFBO. It sets the GL state it relies on
// before each step, so it depends on nothing a plug-in leaves behind.
//
// Construct, render and release with the context current.

#include "hostkit/HostFramebuffer.h"
#include "hostkit/PluginLibrary.h"
#include "tools/tevhost/Animation.h"
#include "tools/tevhost/HostClock.h"
#include "tools/tevhost/ParameterCatalog.h"

#include <cstdint>
#include <vector>

namespace tevhost {

class EffectChain {
public:
    // Instantiates `count` instances with the viewport {0, 0, width, height}.
    // Throws std::runtime_error when the plug-in answers FF_FAIL.
    EffectChain(const hostkit::PluginLibrary& plugin, int width, int height, int count);
    EffectChain(const EffectChain&) = delete;
    EffectChain& operator=(const EffectChain&) = delete;

    // Sends the value to every instance. Throws when the plug-in refuses it.
    void apply(const ParameterValue& value, const std::string& assignment);
    // Sends each animation's value at this host time to every instance.
    void animate(const std::vector<Animation>& animations, double hostSeconds);

    // Renders one frame through every instance and answers the framebuffer
    // of the last one. Throws when an instance answers FF_FAIL.
    const hostkit::HostFramebuffer& render(const hostkit::ffgl::FFGLTextureStruct& input, const HostTick& tick,
                                           long frame);

    // Deinstantiates every instance and deletes the framebuffers.
    void release();

    uintptr_t firstInstance() const { return instances_.empty() ? 0 : instances_.front(); }
    int inputCount() const { return inputCount_; }

private:
    const hostkit::PluginLibrary& plugin_;
    int width_;
    int height_;
    int inputCount_ = 1;
    std::vector<uintptr_t> instances_;
    std::vector<hostkit::HostFramebuffer> framebuffers_;
};

}  // namespace tevhost
