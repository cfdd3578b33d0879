#pragma once
// Where the pictures of an input come from, on the CPU side: a still image,
// an image sequence or a decoded video. Frames are straight-alpha RGBA8,
// rows top-down.

#include "hostkit/Image.h"

#include <string>

namespace tevhost {

class FrameReader {
public:
    virtual ~FrameReader() = default;

    // Reads the next frame into frame; answers false after the last one.
    // Throws std::runtime_error when the input cannot be read.
    virtual bool read(hostkit::Image& frame) = 0;
    // True when every frame is the same picture (a still image), so the host
    // uploads it once.
    virtual bool isStill() const { return false; }
    // After read() answered false: what was wrong with the input (decoder
    // errors, a file that ends before its announced length), or empty when
    // it ended cleanly.
    virtual std::string damage() const { return {}; }
    // Number of frames, or -1 when unknown.
    virtual int frameCount() const = 0;
    // Size of the frames.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

}  // namespace tevhost
