#pragma once
// Drawing on a picture in memory for the sheets tevhost composes itself
// (contact sheets, sweep grids): a dark checkerboard that shows
// transparency, premultiplied pictures laid over it, and labels in a small
// built-in bitmap font (printable ASCII, 5x7 pixels in a 6x8 cell, drawn at
// any whole-number scale), so no font file is needed.

#include "hostkit/Image.h"

#include <cstdint>
#include <string>

namespace tevhost {

// Fills the whole picture with an opaque dark checkerboard of 8-pixel squares.
void fillCheckerboard(hostkit::Image& canvas);

// Lays a premultiplied picture over the canvas with its top left corner at
// (left, top); parts outside the canvas are cut off.
void blendOver(hostkit::Image& canvas, int left, int top, const hostkit::Image& picture);

// Width and height in pixels of a line of text at this scale.
int textWidth(const std::string& text, int scale);
int textHeight(int scale);

// Draws one line of text in an opaque colour, its top left corner at
// (left, top). Characters outside printable ASCII are drawn as '?'.
void drawText(hostkit::Image& canvas, int left, int top, const std::string& text, int scale,
              const uint8_t (&rgb)[3]);

}  // namespace tevhost
