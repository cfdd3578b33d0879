/*
 * Runs ffmpeg as a child process and cuts its output into RGBA frames of one fixed size. The
 * constructor settles size and expected frame count before it starts the child, because the raw
 * stream has no header and read() must know how many bytes make a frame. When a read fails, read()
 * finishes the child and turns its error lines, its status and the number of frames read into an
 * exception or the damage text.
 */
#include "tools/tevhost/VideoFileReader.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>

namespace tevhost {

VideoFileReader::VideoFileReader(const std::string& path, const MediaInfo& media, Rational rate, double fromSeconds,
                                 int width, int height)
    : path_(path) {
    width_ = width > 0 ? width : media.video.width;
    height_ = height > 0 ? height : media.video.height;
    // Without a known duration the count stays -1. A 10 s video started at 2.5 s and 30 frames per
    // second gives 225; a start past the end gives 0.
    if (media.video.durationSeconds > 0.0)
        frameCount_ = static_cast<int>(
            std::max(0L, std::lround((media.video.durationSeconds - fromSeconds) * rate.value())));

    char seek[40];
    std::snprintf(seek, sizeof seek, "%.6f", fromSeconds);
    std::vector<std::string> command = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
    // Options before -i belong to the input, so this -c:v picks the decoder and the -ss below
    // seeks in the source.
    if (media.video.alphaSideChannel)
        command.insert(command.end(), {"-c:v", media.video.codec == "vp8" ? "libvpx" : "libvpx-vp9"});
    if (fromSeconds > 0.0)
        command.insert(command.end(), {"-ss", seek});
    const std::string filter = "fps=" + rate.text() + ",scale=" + std::to_string(width_) + ":" +
                               std::to_string(height_) + ":flags=bicubic";
    command.insert(command.end(), {"-i", path, "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", filter, "-f", "rawvideo",
                                   "-pix_fmt", "rgba", "-"});
    decoder_ = std::make_unique<Subprocess>(command, Subprocess::Direction::ReadFromChild);
}

bool VideoFileReader::read(hostkit::Image& frame) {
    // A buffer that already fits is reused; an empty one or one of another size is replaced, since
    // the read below fills exactly byteSize() bytes.
    if (frame.width != width_ || frame.height != height_ || frame.pixels.size() != frame.byteSize())
        frame = hostkit::Image(width_, height_);
    if (decoder_->read(frame.pixels.data(), frame.byteSize())) {
        ++framesRead_;
        return true;
    }
    const int status = decoder_->finish();
    // ffmpeg prefixes its lines with the component and an address
    // ("[h264 @ 0x55d0...] "), which says nothing to a user.
    static const std::regex component(R"(^\[[^\]]* @ 0x[0-9a-fA-F]+\] )");
    std::vector<std::string> errors = decoder_->errorLines();
    for (std::string& line : errors)
        line = std::regex_replace(line, component, "");
    // Without a single frame there is nothing to render, so this is an error. After at least one
    // frame, problems go into damage_ and the caller decides.
    if (framesRead_ == 0)
        throw std::runtime_error("cannot decode video " + path_ + ": " +
                                 (errors.empty() ? std::string("ffmpeg produced no frames") : errors.back()));
    // A few frames less than announced is rounding at the end; a truncated
    // file stops far earlier.
    const bool shortened = frameCount_ > 0 && framesRead_ < frameCount_ - 2;
    // With 100 frames announced, 98 still pass and 97 count as cut short.
    if (shortened)
        damage_ = "it ends after " + std::to_string(framesRead_) + " of the " + std::to_string(frameCount_) +
                  " frames it announces (truncated?)";
    // The exit status is mentioned only when there are no error lines, which say more.
    if (!errors.empty()) {
        damage_ += std::string(damage_.empty() ? "" : "; ") + "the decoder reported " +
                   std::to_string(errors.size()) + " error" + (errors.size() == 1 ? "" : "s") + ", first: " +
                   errors.front();
    } else if (status != 0) {
        damage_ += std::string(damage_.empty() ? "" : "; ") + "the decoder failed";
    }
    return false;
}

}  // namespace tevhost
