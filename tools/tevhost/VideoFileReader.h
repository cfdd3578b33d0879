#pragma once
// A video file decoded by the ffmpeg command into raw straight-alpha RGBA
// frames through a pipe. ffmpeg seeks to the start asked for, resamples the
// video to the render's frame rate (so one decoded frame is one host frame;
// at the video's own rate nothing is dropped or repeated), and scales it when
// a size is asked for. VP8/VP9 with alpha are decoded with libvpx, which
// reads the alpha side channel that ffmpeg's own decoders drop.
//
// Damage is reported, not hidden: the decoder's error lines, and a stream
// that ends well before the length its file announces (a truncated file).

#include "tools/tevhost/FrameReader.h"
#include "tools/tevhost/MediaProbe.h"
#include "tools/tevhost/Subprocess.h"

#include <memory>

namespace tevhost {

class VideoFileReader : public FrameReader {
public:
    // Starts ffmpeg for the probed file. width and height of 0 keep the
    // video's own size. Throws std::runtime_error when ffmpeg is missing.
    VideoFileReader(const std::string& path, const MediaInfo& media, Rational rate, double fromSeconds, int width,
                    int height);

    bool read(hostkit::Image& frame) override;
    std::string damage() const override { return damage_; }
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
    std::string damage_;
};

}  // namespace tevhost
