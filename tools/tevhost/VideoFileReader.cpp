#include "tools/tevhost/VideoFileReader.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tevhost {
namespace {

// Runs ffprobe and answers its standard output.
std::string probe(const std::string& path, const std::string& entries) {
    Subprocess ffprobe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                        "default=noprint_wrappers=1", path},
                       Subprocess::Direction::ReadFromChild);
    std::string output;
    char byte = 0;
    while (ffprobe.read(&byte, 1))
        output += byte;
    if (ffprobe.finish() != 0) {
        const std::string reason = ffprobe.lastErrorLine();
        throw std::runtime_error("cannot read input " + path + ": " +
                                 (reason.empty() ? std::string("ffprobe found no video in it") : reason));
    }
    return output;
}

// The value after "key=" in ffprobe's key=value lines, or empty.
std::string valueOf(const std::string& output, const std::string& key) {
    const std::string needle = key + "=";
    size_t at = 0;
    while ((at = output.find(needle, at)) != std::string::npos) {
        if (at == 0 || output[at - 1] == '\n') {
            const size_t start = at + needle.size();
            return output.substr(start, output.find('\n', start) - start);
        }
        at += needle.size();
    }
    return {};
}

}  // namespace

VideoFileReader::VideoFileReader(const std::string& path, double framesPerSecond, int width, int height)
    : path_(path) {
    if (access(path.c_str(), R_OK) != 0)
        throw std::runtime_error("cannot read input " + path + ": " + std::strerror(errno));
    if (findExecutable("ffmpeg").empty() || findExecutable("ffprobe").empty())
        throw std::runtime_error("cannot read input " + path +
                                 ": ffmpeg is not installed (needed to decode video; Debian package ffmpeg)");

    const std::string stream = probe(path, "stream=width,height:format=duration");
    const int videoWidth = std::atoi(valueOf(stream, "width").c_str());
    const int videoHeight = std::atoi(valueOf(stream, "height").c_str());
    if (videoWidth <= 0 || videoHeight <= 0)
        throw std::runtime_error("cannot read input " + path + ": ffprobe found no video stream");
    width_ = width > 0 ? width : videoWidth;
    height_ = height > 0 ? height : videoHeight;
    const double duration = std::atof(valueOf(stream, "duration").c_str());
    if (duration > 0.0)
        frameCount_ = static_cast<int>(std::lround(duration * framesPerSecond));

    char filter[128];
    std::snprintf(filter, sizeof filter, "fps=%.6g,scale=%d:%d:flags=bicubic", framesPerSecond, width_, height_);
    decoder_ = std::make_unique<Subprocess>(
        std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-an", "-vf",
                                 filter, "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
        Subprocess::Direction::ReadFromChild);
}

bool VideoFileReader::read(hostkit::Image& frame) {
    if (frame.width != width_ || frame.height != height_ || frame.pixels.size() != frame.byteSize())
        frame = hostkit::Image(width_, height_);
    if (decoder_->read(frame.pixels.data(), frame.byteSize())) {
        ++framesRead_;
        return true;
    }
    // End of stream: a clean end after at least one frame, else a failure.
    const int status = decoder_->finish();
    if (status != 0 || framesRead_ == 0) {
        const std::string reason = decoder_->lastErrorLine();
        throw std::runtime_error("cannot decode video " + path_ + ": " +
                                 (reason.empty() ? std::string("ffmpeg produced no frames") : reason));
    }
    return false;
}

}  // namespace tevhost
