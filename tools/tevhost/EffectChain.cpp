/*
 * Runs a picture through a row of plug-in instances, each drawing into its own framebuffer, whose
 * texture then becomes the next instance's input. The constructor fills instances_ and
 * framebuffers_ in step, so one index finds both halves of a pair in render(). Parameters go to
 * the whole row through apply() and animate(), and they affect the frames rendered after the call.
 * The class has no destructor of its own, so the owner ends the chain with release().
 */
#include "tools/tevhost/EffectChain.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tevhost {
namespace ffgl = hostkit::ffgl;

// Keeps a reference to the plug-in, so the library object must outlive the chain.
EffectChain::EffectChain(const hostkit::PluginLibrary& plugin, int width, int height, int count)
    : plugin_(plugin), width_(width), height_(height) {
    // An effect takes one input; a source none; a mixer is given the same
    // picture on each of the inputs it needs.
    const uint32_t minInputs = plugin.pluginCaps(ffgl::kCapMinimumInputFrames);
    const uint32_t maxInputs = plugin.pluginCaps(ffgl::kCapMaximumInputFrames);
    // Takes one input where the plug-in's range allows it: 0 to 0 gives 0, 0 to 1 gives 1, 2 to 2
    // gives 2. If either query fails, the default of 1 from the class stays.
    if (minInputs != ffgl::kFail && maxInputs != ffgl::kFail)
        inputCount_ = static_cast<int>(std::max(minInputs, std::min<uint32_t>(1, maxInputs)));

    const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // No destructor runs for an object whose constructor throws, so instances made before the
    // failure have to be given back here.
    try {
        for (int i = 0; i < count; ++i) {
            const uintptr_t instance = plugin.instantiate(viewport);
            if (instance == 0)
                throw std::runtime_error("plug-in " + plugin.path() +
                                         " refused to instantiate (FF_INSTANTIATE_GL answered FF_FAIL) at " +
                                         std::to_string(width) + "x" + std::to_string(height));
            // Recorded before its framebuffer is created, so that release() also finds this
            // instance if create() throws.
            instances_.push_back(instance);
            plugin.setHostInfo(instance, "tevhost", "1.0");
            framebuffers_.emplace_back();
            framebuffers_.back().create(width, height);
        }
    } catch (...) {
        release();
        throw;
    }
}

// Stops at the first refusal, which leaves the instances before it with the new value. The
// assignment text serves only the error message.
void EffectChain::apply(const ParameterValue& value, const std::string& assignment) {
    for (uintptr_t instance : instances_) {
        const uint32_t result = value.isText ? plugin_.setParameterText(instance, value.index, value.text.c_str())
                                             : plugin_.setParameterFloat(instance, value.index, value.number);
        if (result != ffgl::kSuccess)
            throw std::runtime_error("plug-in refused --set " + assignment + " (FF_SET_PARAMETER answered FF_FAIL)");
    }
}

void EffectChain::animate(const std::vector<Animation>& animations, double hostSeconds) {
    for (const Animation& animation : animations) {
        // Evaluated once per animation, so all instances get the same value for the frame.
        const float value = animation.valueAt(hostSeconds);
        for (uintptr_t instance : instances_)
            if (plugin_.setParameterFloat(instance, animation.index(), value) != ffgl::kSuccess)
                throw std::runtime_error("plug-in refused the value " + std::to_string(value) + " of --animate " +
                                         animation.name() + " (FF_SET_PARAMETER answered FF_FAIL)");
    }
}

// Needs at least one instance, since the result is the last framebuffer. Its contents last until
// the next render() and the object itself until release().
const hostkit::HostFramebuffer& EffectChain::render(const ffgl::FFGLTextureStruct& input, const HostTick& tick,
                                                    long frame) {
    ffgl::FFGLTextureStruct source = input;
    for (size_t i = 0; i < instances_.size(); ++i) {
        const uintptr_t instance = instances_[i];
        plugin_.setTime(instance, tick.seconds);
        plugin_.setBeatInfo(instance, tick.bpm, tick.barPhase);

        const hostkit::HostFramebuffer& target = framebuffers_[i];
        // The host's part of the GL state: its framebuffer, bound for drawing,
        // cleared to transparent, covered by the viewport.
        target.bind();
        // glClear obeys the scissor test and the colour mask, so either one left over from the
        // previous instance would keep old pixels in the target.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        // FFGL takes an array of pointers to texture structs. The vector is built at full size
        // before the addresses are taken, so they stay valid through the call.
        std::vector<ffgl::FFGLTextureStruct> inputs(static_cast<size_t>(inputCount_), source);
        std::vector<ffgl::FFGLTextureStruct*> inputPointers;
        for (ffgl::FFGLTextureStruct& texture : inputs)
            inputPointers.push_back(&texture);
        ffgl::ProcessOpenGLStruct process{};
        process.numInputTextures = static_cast<uint32_t>(inputCount_);
        process.inputTextures = inputPointers.empty() ? nullptr : inputPointers.data();
        process.HostFBO = target.framebuffer();

        if (plugin_.processOpenGL(instance, process) != ffgl::kSuccess)
            throw std::runtime_error("plug-in answered FF_FAIL to FF_PROCESS_OPENGL at frame " +
                                     std::to_string(frame) + " (instance " + std::to_string(i + 1) + ")");
        // Hands this instance's picture on as the next one's input.
        source = target.ffglTexture();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return framebuffers_.back();
}

// Both lists end up empty, so a second call does nothing.
void EffectChain::release() {
    for (uintptr_t instance : instances_)
        plugin_.deinstantiate(instance);
    instances_.clear();
    for (hostkit::HostFramebuffer& framebuffer : framebuffers_)
        framebuffer.release();
    framebuffers_.clear();
}

}  // namespace tevhost
