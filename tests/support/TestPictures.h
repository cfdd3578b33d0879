#pragma once
// Test pictures with movement, shared by host-side and internal tests.

#include <cstdint>

#include "hostkit/Image.h"

namespace testing_support {

// Straight-alpha picture: an opaque ellipse in a transparent surround,
// centred `shift` pixels right of 28% of the width; varied colour so
// luma-based motion sees it move.
inline hostkit::Image movingSubject(int width, int height, float shift, uint8_t alpha)
{
    hostkit::Image image(width, height);
    const float cx = 0.28f * width + shift, cy = 0.5f * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel(x, y);
            const float dx = (x + 0.5f - cx) / (0.22f * width), dy = (y + 0.5f - cy) / (0.38f * height);
            p[0] = static_cast<uint8_t>(80 + 170 * x / width);
            p[1] = static_cast<uint8_t>(200 - 120 * y / height);
            p[2] = ((x / 6 + y / 6) % 2) ? 230 : 60;
            p[3] = dx * dx + dy * dy < 1.0f ? alpha : 0;
        }
    }
    return image;
}

inline hostkit::Image movingSubject(int width, int height, float shift)
{
    return movingSubject(width, height, shift, 255);
}

}  // namespace testing_support
