/*
 * Keeps one GL texture with two sizes, the allocated one and that of the picture in its corner.
 * allocate has to come before upload, which writes the picture, through a staging copy if it needs
 * converting, and clears what a larger predecessor left behind; ffglTexture then packs name and
 * sizes for the plug-in. Both allocate and upload end with texture 0 bound to GL_TEXTURE_2D, so a
 * caller's own binding on the active unit is lost.
 */
#include "hostkit/Texture.h"

#include "hostkit/GLApi.h"
#include "hostkit/PixelOps.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace hostkit {

Texture::Texture(Texture&& other) noexcept { *this = std::move(other); }

// Swapping makes no GL call: the target's old texture ends up in other, whose holder still has to
// release it.
Texture& Texture::operator=(Texture&& other) noexcept {
    std::swap(name_, other.name_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(hardwareWidth_, other.hardwareWidth_);
    std::swap(hardwareHeight_, other.hardwareHeight_);
    std::swap(staging_, other.staging_);
    return *this;
}

void Texture::allocate(int hardwareWidth, int hardwareHeight) {
    if (hardwareWidth <= 0 || hardwareHeight <= 0)
        throw std::invalid_argument("texture size must be positive, got " + std::to_string(hardwareWidth) + "x" +
                                    std::to_string(hardwareHeight));
    // Must run before the new sizes are stored, since release sets all of them to zero.
    release();
    hardwareWidth_ = hardwareWidth;
    hardwareHeight_ = hardwareHeight;
    width_ = 0;
    height_ = 0;

    GLuint name = 0;
    glGenTextures(1, &name);
    name_ = name;
    glBindTexture(GL_TEXTURE_2D, name_);
    // GL's default minifying filter reads mipmaps; with level 0 alone the texture would be
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareWidth_, hardwareHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    clearAll();
}

void Texture::clearAll() {
    // A fresh texture's texels are undefined; the padding around a smaller
    // picture must read as transparent black because filtering at the
    // picture's edge can reach it.
    std::vector<uint8_t> zeros(static_cast<size_t>(hardwareWidth_) * hardwareHeight_ * 4, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hardwareWidth_, hardwareHeight_, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::upload(const uint8_t* rgba, int width, int height, const UploadOptions& options) {
    if (name_ == 0)
        throw std::logic_error("texture upload before allocate");
    if (width <= 0 || height <= 0 || width > hardwareWidth_ || height > hardwareHeight_)
        throw std::invalid_argument("a " + std::to_string(width) + "x" + std::to_string(height) +
                                    " picture does not fit a " + std::to_string(hardwareWidth_) + "x" +
                                    std::to_string(hardwareHeight_) + " texture");
    const bool sizeChanged = (width != width_ || height != height_);
    // Only a shrinking side leaves old texels outside the new picture: after 200x100, a 100x150
    // picture triggers the clear, while 200x150 covers everything old and does not. A width_ of 0
    // means nothing was uploaded since allocate, which has cleared already.
    if (sizeChanged && width_ != 0 && (width < width_ || height < height_))
        clearAll();
    width_ = width;
    height_ = height;

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t byteSize = rowBytes * height;
    const uint8_t* source = rgba;
    // The caller's pixels are const, so both conversions work in staging_; when neither is asked
    // for, GL reads straight from rgba.
    if (options.premultiply || options.topDownRows) {
        staging_.resize(byteSize);
        if (options.topDownRows)
            copyRowsFlipped(rgba, staging_.data(), rowBytes, height);
        else
            std::memcpy(staging_.data(), rgba, byteSize);
        if (options.premultiply)
            premultiplyAlpha(staging_.data(), static_cast<size_t>(width) * height);
        source = staging_.data();
    }

    // Pixel store settings belong to the context and may have been changed elsewhere. Rows here
    // are tightly packed: at an alignment of 8, a row of 3 pixels (12 bytes) would be read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, source);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Texture::release() {
    if (name_ != 0) {
        GLuint name = name_;
        glDeleteTextures(1, &name);
    }
    name_ = 0;
    width_ = height_ = hardwareWidth_ = hardwareHeight_ = 0;
}

// A snapshot by value: it goes stale with the next allocate, release or upload of another size.
ffgl::FFGLTextureStruct Texture::ffglTexture() const {
    return ffgl::FFGLTextureStruct{static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                                   static_cast<uint32_t>(hardwareWidth_), static_cast<uint32_t>(hardwareHeight_),
                                   name_};
}

}  // namespace hostkit
