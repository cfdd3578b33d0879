#pragma once
// Where rendered frames go: numbered PNG files, one PNG, or a video. Frames
// arrive in order as premultiplied RGBA8 with rows top-down, on the writer
// thread. Nothing is visible under the final name until finish() succeeded;
// abandon() removes whatever was written.

#include "hostkit/Image.h"

#include <string>

namespace tevhost {

class FrameWriter {
public:
    virtual ~FrameWriter() = default;

    // Takes one frame; may change its pixels (e.g. un-premultiply in place).
    // Throws std::runtime_error when the frame cannot be written.
    virtual void write(hostkit::Image& frame, long index) = 0;
    // Completes the output and moves it to its final name.
    virtual void finish() = 0;
    // Removes the unfinished output.
    virtual void abandon() = 0;
    // Where the output ends up, for messages.
    virtual std::string destination() const = 0;
    // What was written, for the summary after finish(): codec, audio, alpha
    // ("H.264, audio aac copied, alpha flattened over black").
    virtual std::string report() const { return {}; }
};

}  // namespace tevhost
