#pragma once
// What ffprobe says about a media file: its first video stream (size, codec,
// exact frame rate, alpha, length) and its first audio stream.

#include "tools/tevhost/CommandLine.h"

#include <optional>
#include <string>

namespace tevhost {

struct VideoStreamInfo {
    int width = 0;
    int height = 0;
    std::string codec;        // "h264", "vp9", "prores", ...
    std::string pixelFormat;  // "yuv420p", "yuva444p12le", ...
    // The stream's own frame rate as ffmpeg guesses it (r_frame_rate, else
    // avg_frame_rate); absent when the file does not tell.
    std::optional<Rational> rate;
    // VP8/VP9 in Matroska or WebM keep alpha in a side channel that only
    // the libvpx decoders read.
    bool alphaSideChannel = false;
    double durationSeconds = -1.0;  // of the video stream, else of the file; < 0 unknown
    long frameCount = -1;           // frames the container announces, -1 unknown
};

struct AudioStreamInfo {
    std::string codec;  // "aac", "opus", "pcm_s16le", ...
    int sampleRate = 0;
    int channels = 0;
};

struct MediaInfo {
    VideoStreamInfo video;
    std::optional<AudioStreamInfo> audio;
};

// Runs ffprobe. Throws std::runtime_error "cannot read input PATH: reason"
// when the file has no video stream or ffprobe cannot read it.
MediaInfo probeMedia(const std::string& path);

// "30000/1001" and the like as a rate; absent for "0/0" or nonsense.
std::optional<Rational> rateFromFfprobe(const std::string& text);

}  // namespace tevhost
