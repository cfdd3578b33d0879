#pragma once
// Synchronous readback of a framebuffer's colour into memory. Simple and
// stalling: fine for tests; a render loop uses ReadbackRing instead.

#include "hostkit/Image.h"

#include <cstdint>

namespace hostkit {

enum class RowOrder {
    BottomUp,  // as GL stores the rows: row 0 is the bottom of the picture
    TopDown,   // as image files store them
};

// Reads width x height RGBA8 pixels from colour attachment 0 of the
// framebuffer (name 0 is not usable: surfaceless contexts have no default
// framebuffer). Leaves the read framebuffer binding at 0.
Image readFramebuffer(uint32_t framebuffer, int width, int height, RowOrder order);

// Reads all RGBA8 texels of level 0 of a GL_TEXTURE_2D, bottom-up as stored;
// width x height must be the size the texture was allocated with.
Image readTexture(uint32_t texture, int width, int height);

}  // namespace hostkit
