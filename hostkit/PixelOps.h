#pragma once
// Conversions between straight and premultiplied 8-bit RGBA and between the
// row orders of image files (top-down) and of GL (bottom-up).
//
// GL effects work on premultiplied colour, while image files store straight
// colour: the host premultiplies on upload and un-premultiplies before it
// writes a file with alpha.

#include "hostkit/Image.h"

#include <cstddef>
#include <cstdint>

namespace hostkit {

// colour = round(colour * alpha / 255), in place.
void premultiplyAlpha(uint8_t* rgba, size_t pixelCount);
// colour = round(colour * 255 / alpha), clamped to 255; zero alpha gives black.
void unpremultiplyAlpha(uint8_t* rgba, size_t pixelCount);
void unpremultiplyAlpha(Image& image);

// Reverses the order of the rows in place.
void flipRows(Image& image);
// Copies height rows of rowBytes each from source to destination in reversed
// order; source and destination must not overlap.
void copyRowsFlipped(const uint8_t* source, uint8_t* destination, size_t rowBytes, int height);

}  // namespace hostkit
