/*
 * Converts pixel colour between straight and premultiplied alpha and reverses row order, all on
 * the CPU. The conversions and flipRows work in place; copyRowsFlipped flips while it copies and
 * needs no spare row.
 */
#include "hostkit/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace hostkit {

void premultiplyAlpha(uint8_t* rgba, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i, rgba += 4) {
        const unsigned a = rgba[3];
        if (a == 255)
            continue;
        // Adding 127 before the division rounds to nearest: colour 200 at alpha 128 gives 25727 /
        // 255 = 100.
        for (int c = 0; c < 3; ++c)
            rgba[c] = static_cast<uint8_t>((rgba[c] * a + 127) / 255);
    }
}

void unpremultiplyAlpha(uint8_t* rgba, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i, rgba += 4) {
        const unsigned a = rgba[3];
        if (a == 255)
            continue;
        // Zero alpha must leave here, before the division by a.
        if (a == 0) {
            rgba[0] = rgba[1] = rgba[2] = 0;
            continue;
        }
        // The clamp matters when colour exceeds alpha: 200 at alpha 100 gives 510, stored as 255.
        for (int c = 0; c < 3; ++c)
            rgba[c] = static_cast<uint8_t>(std::min(255u, (rgba[c] * 255u + a / 2) / a));
    }
}

void unpremultiplyAlpha(Image& image) {
    unpremultiplyAlpha(image.pixels.data(), static_cast<size_t>(image.width) * image.height);
}

void flipRows(Image& image) {
    std::vector<uint8_t> spare(image.rowBytes());
    // With an odd height the middle row stays put.
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(spare.data(), image.row(top), image.rowBytes());
        std::memcpy(image.row(top), image.row(bottom), image.rowBytes());
        std::memcpy(image.row(bottom), spare.data(), image.rowBytes());
    }
}

void copyRowsFlipped(const uint8_t* source, uint8_t* destination, size_t rowBytes, int height) {
    for (int y = 0; y < height; ++y)
        std::memcpy(destination + rowBytes * (height - 1 - y), source + rowBytes * y, rowBytes);
}

}  // namespace hostkit
