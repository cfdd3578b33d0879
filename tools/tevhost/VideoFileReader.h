#pragma once
// A video file decoded by the ffmpeg command into raw RGBA frames through a
// pipe. ffmpeg also resamples the video to the render's frame rate, so one
// decoded frame is one host frame, and scales it when a size is asked for.

#include "tools/tevhost/FrameReader.h"
#include "tools/tevhost/Subprocess.h"

#include <memory>

namespace tevhost {

class VideoFileReader : public FrameReader {
public:
    // Probes the file with ffprobe and starts ffmpeg. width and height of 0
    // keep the video's own size. Throws std::runtime_error when ffmpeg is
    // missing or the file cannot be read.
    VideoFileReader(const std::string& path, double framesPerSecond, int width, int height);

    bool read(hostkit::Image& frame) override;
    int frameCount() const override { return frameCount_; }
    int width() const override { return width_; }
    int height() const override { return height_; }

private:
    std::string path_;
    std::unique_ptr<Subprocess> decoder_;
    int width_ = 0;
    int height_ = 0;
    int frameCount_ = -1;
    int framesRead_ = 0;
};

}  // namespace tevhost
