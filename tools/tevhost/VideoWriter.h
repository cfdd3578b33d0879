#pragma once
// A video file encoded by the ffmpeg command from raw frames through a pipe,
// in the codec chosen for it (VideoCodec.h). Codecs with alpha get straight
// alpha; opaque ones get the frames flattened over a background colour. With
// an audio source, the input's audio is added in a second ffmpeg step once
// the length is known (also after an early stop): copied when the container
// takes its codec, else re-encoded, cut to the frames written.
//
// ffmpeg writes to hidden sibling names; the final name appears only when
// everything succeeded.

#include "tools/tevhost/CommandLine.h"
#include "tools/tevhost/FrameWriter.h"
#include "tools/tevhost/Subprocess.h"
#include "tools/tevhost/VideoCodec.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace tevhost {

// The input's audio to carry into the output.
struct AudioSource {
    std::string path;
    std::string codec;       // as ffprobe names it
    double fromSeconds = 0;  // where the render's first frame is in the input
};

struct VideoOutput {
    std::string path;
    VideoCodec codec;
    int width = 0;  // of the frames handed in
    int height = 0;
    int paddedWidth = 0;  // of the file: width and height, or one more for 4:2:0 padding
    int paddedHeight = 0;
    Rational rate;
    std::array<uint8_t, 3> background = {0, 0, 0};  // for opaque codecs
    std::string backgroundName = "black";
    std::optional<AudioSource> audio;
};

class VideoWriter : public FrameWriter {
public:
    // Starts ffmpeg. Throws std::runtime_error when ffmpeg is missing or the
    // file cannot be made.
    explicit VideoWriter(VideoOutput output);
    ~VideoWriter() override;

    void write(hostkit::Image& frame, long index) override;
    void finish() override;
    void abandon() override;
    std::string destination() const override { return output_.path; }
    std::string report() const override;

    static bool isVideoPath(const std::string& path);

private:
    void addAudio();

    VideoOutput output_;
    std::string temporary_;       // what the encoder writes
    std::string mixedTemporary_;  // the encoder's file with audio added
    std::unique_ptr<Subprocess> encoder_;
    hostkit::Image padded_;
    long written_ = 0;
    bool sawTransparency_ = false;
    std::string audioReport_;
};

}  // namespace tevhost
