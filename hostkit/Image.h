#pragma once
// An 8-bit RGBA picture in memory, as image files and video frames hold it:
// rows top-down, tightly packed, four bytes per pixel. Whether the colour is
// straight or premultiplied is the owner's knowledge; the helpers in
// PixelOps.h convert between the two.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostkit {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    size_t rowBytes() const { return static_cast<size_t>(width) * 4; }
    size_t byteSize() const { return rowBytes() * height; }
    uint8_t* row(int y) { return pixels.data() + rowBytes() * y; }
    const uint8_t* row(int y) const { return pixels.data() + rowBytes() * y; }
    uint8_t* pixel(int x, int y) { return row(y) + static_cast<size_t>(x) * 4; }
    const uint8_t* pixel(int x, int y) const { return row(y) + static_cast<size_t>(x) * 4; }
};

}  // namespace hostkit
