/*
 * Draws one plug-in frame in the GL context that is already current, so callers must make the
 * right one current first.
 */
#include "hostkit/HostFrame.h"

namespace hostkit {

uint32_t renderFrame(const PluginLibrary& library, uintptr_t instance, const Texture& input,
                     const HostFramebuffer& target, double hostTime) {
    target.bind();
    library.setTime(instance, hostTime);
    // The descriptor and pointer array live on this stack frame, so they are valid only until the
    // call returns.
    ffgl::FFGLTextureStruct texture = input.ffglTexture();
    ffgl::FFGLTextureStruct* list[1] = {&texture};
    ffgl::ProcessOpenGLStruct frame{};
    frame.numInputTextures = 1;
    frame.inputTextures = list;
    frame.HostFBO = target.framebuffer();
    return library.processOpenGL(instance, frame);
}

}  // namespace hostkit
