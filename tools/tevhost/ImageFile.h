#pragma once
// Reading and writing picture files through stb_image and stb_image_write.
// Pictures in memory are straight-alpha RGBA8, rows top-down.

#include "hostkit/Image.h"

#include <string>

namespace tevhost {

// Loads a PNG, JPEG, BMP or TGA file as RGBA8; opaque formats
// get alpha 255. Throws std::runtime_error "cannot read input PATH: reason".
hostkit::Image loadImage(const std::string& path);

// True when the file name ends in an extension loadImage understands.
bool isStillImagePath(const std::string& path);

// Writes a PNG with alpha to exactly this path. Throws std::runtime_error
// "cannot write PATH: reason".
// Errors name `shownPath` when given: the file the user asked for, not the
// temporary one being written.
void writePng(const std::string& path, const hostkit::Image& image, const std::string& shownPath = {});

}  // namespace tevhost
