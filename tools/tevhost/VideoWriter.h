#pragma once
// A video file encoded by the ffmpeg command from raw frames through a pipe:
// H.264 in yuv420p for .mp4 and .mov, VP9 for .webm. Frames are composited
// over black, which for premultiplied colour is the colour itself. ffmpeg
// writes to a hidden sibling name that is renamed when encoding succeeded.

#include "tools/tevhost/FrameWriter.h"
#include "tools/tevhost/Subprocess.h"

#include <memory>

namespace tevhost {

class VideoWriter : public FrameWriter {
public:
    // Starts ffmpeg. Throws std::runtime_error when ffmpeg is missing, the
    // extension is not one of mp4, mov, webm, or the file cannot be made.
    VideoWriter(const std::string& path, int width, int height, double framesPerSecond);
    ~VideoWriter() override;

    void write(hostkit::Image& frame, long index) override;
    void finish() override;
    void abandon() override;
    std::string destination() const override { return path_; }

    static bool isVideoPath(const std::string& path);

private:
    std::string path_;
    std::string temporary_;
    std::unique_ptr<Subprocess> encoder_;
};

}  // namespace tevhost
