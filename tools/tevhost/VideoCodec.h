#pragma once
// The video codecs tevhost writes, and the choice by file extension and
// --codec:
//
//   .mp4   h264 (default, opaque 4:2:0), vp9 (opaque)
//   .mov   prores (default: ProRes 4444 with alpha), qtrle (QuickTime
//          Animation, lossless with alpha), h264 (opaque)
//   .webm  vp9 (default, with alpha)
//
// Opaque codecs get frames flattened over a background colour; codecs with
// alpha get straight-alpha frames.

#include <string>
#include <vector>

namespace tevhost {

struct VideoCodec {
    std::string name;         // as given to --codec
    std::string description;  // for the summary: "ProRes 4444"
    bool keepsAlpha = false;
    bool needsEvenSize = false;            // 4:2:0 chroma
    std::vector<std::string> encoderArguments;  // -c:v ... for ffmpeg
    std::string format;                    // ffmpeg's -f
};

// The codec for this output path and --codec text (empty: the container's
// default). Throws UsageError listing the choices when the pair does not
// fit.
VideoCodec chooseVideoCodec(const std::string& path, const std::string& codecName);

// Whether ffmpeg can stream-copy audio of this codec into this container
// ("mp4", "mov", "webm"); otherwise it is re-encoded.
bool containerTakesAudio(const std::string& extension, const std::string& audioCodec);
// The audio encoder for a container when the audio must be re-encoded:
// "aac" for mp4 and mov, "libopus" for webm.
std::string audioEncoderFor(const std::string& extension);

}  // namespace tevhost
