#pragma once
// An RGBA8 GL_TEXTURE_2D that the host fills from pixels in memory and hands
// to a plug-in as an input.
//
// The picture may be smaller than the allocated ("hardware") texture, as with
// hosts that allocate power-of-two textures: it then sits at texel (0, 0) and
// the rest is transparent black. The FFGL description of the texture carries
// both sizes, from which the plug-in derives the part it may sample.
//
// Lifetime: GL objects are made by allocate() and released only by release(),
// both with the owning context current. The destructor makes no GL call, so a
// Texture may outlive its context without harm; one that is never released
// leaks its texture name until the context goes.

#include "hostkit/FFGLAbi.h"
#include "hostkit/Image.h"

#include <cstdint>
#include <vector>

namespace hostkit {

class Texture {
public:
    struct UploadOptions {
        // Source colour is straight: multiply it by alpha on the way in, since
        // the plug-in expects premultiplied input.
        bool premultiply = true;
        // Source rows run top-down as in image files: store them bottom-up so
        // the top of the picture is at the top of GL's texture space.
        bool topDownRows = true;
    };

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;

    // Creates the texture with the given allocated size, all texels zero,
    // linear filtering and clamp to edge. A texture allocated before is
    // released first.
    void allocate(int hardwareWidth, int hardwareHeight);
    // Writes a picture of width x height into the allocated texture at texel
    // (0, 0). The picture must fit; throws std::invalid_argument otherwise.
    // When the picture size changes, the rest of the texture is cleared again.
    void upload(const uint8_t* rgba, int width, int height, const UploadOptions& options);
    void upload(const uint8_t* rgba, int width, int height) { upload(rgba, width, height, UploadOptions{}); }
    void upload(const Image& image, const UploadOptions& options) {
        upload(image.pixels.data(), image.width, image.height, options);
    }
    void upload(const Image& image) { upload(image, UploadOptions{}); }

    // Deletes the texture; a second call does nothing.
    void release();

    bool allocated() const { return name_ != 0; }
    uint32_t name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int hardwareWidth() const { return hardwareWidth_; }
    int hardwareHeight() const { return hardwareHeight_; }

    // The FFGL description of this texture as an input.
    ffgl::FFGLTextureStruct ffglTexture() const;

private:
    void clearAll();

    uint32_t name_ = 0;
    int width_ = 0;
    int height_ = 0;
    int hardwareWidth_ = 0;
    int hardwareHeight_ = 0;
    std::vector<uint8_t> staging_;  // reused between uploads
};

}  // namespace hostkit
