#pragma once
// The framebuffer a host renders a plug-in's output into: an RGBA8 colour
// texture attached to a framebuffer object. Its colour texture can in turn be
// handed to a further plug-in instance as that one's input.
//
// Lifetime: create() and release() with the owning context current; the
// destructor makes no GL call (see Texture.h).

#include "hostkit/FFGLAbi.h"

#include <cstdint>

namespace hostkit {

class HostFramebuffer {
public:
    HostFramebuffer() = default;
    HostFramebuffer(const HostFramebuffer&) = delete;
    HostFramebuffer& operator=(const HostFramebuffer&) = delete;
    HostFramebuffer(HostFramebuffer&& other) noexcept;
    HostFramebuffer& operator=(HostFramebuffer&& other) noexcept;

    // Makes the colour texture (linear filtering, clamp to edge) and the
    // framebuffer object, cleared to transparent black. Releases an earlier
    // one first. Throws std::runtime_error when the framebuffer is incomplete.
    void create(int width, int height);
    // Deletes both objects; a second call does nothing.
    void release();

    // Binds the framebuffer for drawing and reading and sets the viewport to
    // cover it, as a host does before it asks a plug-in for a frame.
    void bind() const;
    // Clears the whole framebuffer to the colour (it binds the framebuffer).
    void clear(float red, float green, float blue, float alpha) const;

    bool created() const { return framebuffer_ != 0; }
    uint32_t framebuffer() const { return framebuffer_; }
    uint32_t colorTexture() const { return colorTexture_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The colour texture described as an FFGL input (picture = whole texture).
    ffgl::FFGLTextureStruct ffglTexture() const;

private:
    uint32_t framebuffer_ = 0;
    uint32_t colorTexture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace hostkit
