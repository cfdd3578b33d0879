#pragma once
// The input texture a render hands to the first effect instance, frame by
// frame: either pictures uploaded from a FrameReader, or the built-in demo
// scene that tevhost draws on the GPU itself.
//
// create(), advance() and release() run with the GL context current.

#include "hostkit/FFGLAbi.h"

#include <string>

namespace tevhost {

class InputFeed {
public:
    virtual ~InputFeed() = default;

    // Makes the GL objects.
    virtual void create() = 0;
    // Makes the picture for this frame (host time in seconds) the current
    // texture. Answers false once the input has ended; the texture then keeps
    // the last picture.
    virtual bool advance(int frameIndex, double hostTime) = 0;
    // The current texture as an FFGL input.
    virtual hostkit::ffgl::FFGLTextureStruct texture() const = 0;
    // Deletes the GL objects.
    virtual void release() = 0;

    // After advance() answered false: what was wrong with the input, or empty.
    virtual std::string damage() const { return {}; }
    // Natural length in frames, or -1 when the input never ends by itself.
    virtual int frameCount() const = 0;
    // Natural picture size.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

}  // namespace tevhost
