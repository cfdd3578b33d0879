/*
 * Builds one framebuffer over textures supplied by the caller, attaching them in list order, and
 * deletes only that framebuffer on release.
 */
#include "ffglex/MultiTargetFramebuffer.h"

#include "ffglex/ScopedBindings.h"

namespace ffglex {

bool MultiTargetFramebuffer::create(std::initializer_list<GLuint> textures)
{
    if (framebuffer != 0 || textures.size() == 0 || textures.size() > kMaxOutputs)
        return false;
    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0)
        return false;
    std::array<GLenum, kMaxOutputs> outputs{};
    GLsizei count = 0;
    {
        // This scope closes before the release() below, so the previous bindings are back before
        // the incomplete framebuffer is deleted. The successful return restores them as well.
        ScopedFramebufferBinding binding(framebuffer);
        for (GLuint texture : textures) {
            outputs[static_cast<size_t>(count)] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(count);
            glFramebufferTexture2D(GL_FRAMEBUFFER, outputs[static_cast<size_t>(count)], GL_TEXTURE_2D, texture, 0);
            ++count;
        }
        // Draw buffers are part of the framebuffer's own state, so setting them once lasts for
        // later passes; a new framebuffer would write to attachment 0 alone.
        glDrawBuffers(count, outputs.data());
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            return true;
    }
    release();
    return false;
}

void MultiTargetFramebuffer::release()
{
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
}

}  // namespace ffglex
