/*
 * Owns one texture and one framebuffer by their GL names, with 0 standing for no object. create()
 * runs release() both to replace an earlier pair and to undo an incomplete one, then clears
 * through clear() and bind(). Apart from moving and describing the texture, the work here needs
 * the owning context current.
 */
#include "hostkit/HostFramebuffer.h"

#include "hostkit/GLApi.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace hostkit {

HostFramebuffer::HostFramebuffer(HostFramebuffer&& other) noexcept { *this = std::move(other); }

// Swapping deletes nothing: whatever this object held passes to `other`, whose owner must still
// release it.
HostFramebuffer& HostFramebuffer::operator=(HostFramebuffer&& other) noexcept {
    std::swap(framebuffer_, other.framebuffer_);
    std::swap(colorTexture_, other.colorTexture_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    return *this;
}

void HostFramebuffer::create(int width, int height) {
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("framebuffer size must be positive, got " + std::to_string(width) + "x" +
                                    std::to_string(height));
    // Runs after the size check, so a rejected size leaves the existing pair intact.
    release();
    width_ = width;
    height_ = height;

    GLuint texture = 0;
    glGenTextures(1, &texture);
    colorTexture_ = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 allocated, the texture would
    // be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    framebuffer_ = framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        release();
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", status);
        throw std::runtime_error(std::string("host framebuffer is incomplete (status ") + code + ")");
    }
    // The null upload left the texels undefined. This also leaves the viewport at the new size.
    clear(0.0f, 0.0f, 0.0f, 0.0f);
    // clear() bound the framebuffer again, so it is unbound a second time.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void HostFramebuffer::release() {
    if (framebuffer_ != 0) {
        GLuint framebuffer = framebuffer_;
        glDeleteFramebuffers(1, &framebuffer);
    }
    if (colorTexture_ != 0) {
        GLuint texture = colorTexture_;
        glDeleteTextures(1, &texture);
    }
    // Zeroed names make a repeated release() skip both deletes.
    framebuffer_ = colorTexture_ = 0;
    width_ = height_ = 0;
}

void HostFramebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

void HostFramebuffer::clear(float red, float green, float blue, float alpha) const {
    bind();
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
}

ffgl::FFGLTextureStruct HostFramebuffer::ffglTexture() const {
    // Equal sizes mean no padding: 640x360 gives 640, 360, 640, 360.
    return ffgl::FFGLTextureStruct{static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                                   static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), colorTexture_};
}

}  // namespace hostkit
