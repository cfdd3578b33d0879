/*
 * Creates, describes and deletes a texture together with the framebuffer that draws into it.
 * create() runs in stages and calls release() when one fails, so release() has to cope with a
 * half-built target. A nonzero framebuffer name marks the target as existing, and release() must
 * come before another create().
 */
#include "ffglex/RenderTarget.h"

#include "ffglex/ScopedBindings.h"

namespace ffglex {

bool RenderTarget::create(GLuint newWidth, GLuint newHeight, GLenum format)
{
    if (framebuffer != 0)
        return false;
    width = newWidth;
    height = newHeight;
    internalFormat = format;

    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0) {
        release();
        return false;
    }
    glGenTextures(1, &colorTexture);
    if (colorTexture == 0) {
        release();
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, colorTexture);
    // No pixels are uploaded, as the data pointer is null, but GL still checks that format and
    // type form a valid pair.
    const GLenum pixelType = format == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minification filter expects mipmaps; with level 0 alone the texture would be
    // incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The active unit's 2D binding ends at 0, whatever was bound there before.
    glBindTexture(GL_TEXTURE_2D, 0);

    ScopedFramebufferBinding binding(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // This deletes the framebuffer while it is bound, which makes GL fall back to 0; the
        // scope's destructor then restores the previous bindings.
        release();
        return false;
    }
    return true;
}

void RenderTarget::release()
{
    if (framebuffer != 0)
        glDeleteFramebuffers(1, &framebuffer);
    if (colorTexture != 0)
        glDeleteTextures(1, &colorTexture);
    // Clearing the names makes a second release() harmless and lets create() run again.
    framebuffer = 0;
    colorTexture = 0;
    width = 0;
    height = 0;
}

void RenderTarget::setViewport() const
{
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

FFGLTextureStruct RenderTarget::textureInfo() const
{
    return FFGLTextureStruct{width, height, width, height, colorTexture};
}

}  // namespace ffglex
