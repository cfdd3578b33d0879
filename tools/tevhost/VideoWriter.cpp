#include "tools/tevhost/VideoWriter.h"

#include "tools/tevhost/OutputFiles.h"

#include <cstdio>
#include <stdexcept>

namespace tevhost {

bool VideoWriter::isVideoPath(const std::string& path) {
    const std::string extension = extensionOf(path);
    return extension == "mp4" || extension == "mov" || extension == "webm";
}

VideoWriter::VideoWriter(const std::string& path, int width, int height, double framesPerSecond) : path_(path) {
    const std::string extension = extensionOf(path);
    if (!isVideoPath(path))
        throw std::runtime_error("cannot write " + path + ": video output must end in .mp4, .mov or .webm");
    if (findExecutable("ffmpeg").empty())
        throw std::runtime_error("cannot write " + path +
                                 ": ffmpeg is not installed (needed to encode video; Debian package ffmpeg)");
    prepareOutputLocation(path);
    temporary_ = temporarySibling(path);

    char size[32], rate[32];
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    std::snprintf(rate, sizeof rate, "%.6g", framesPerSecond);
    std::vector<std::string> command = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                                        "-pix_fmt", "rgba", "-s", size, "-r", rate, "-i", "-",
                                        // 4:2:0 needs even sizes; an odd edge is padded with black.
                                        "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    if (extension == "webm") {
        command.insert(command.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "32", "-b:v", "0",
                                       "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1", "-f", "webm"});
    } else {
        command.insert(command.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-crf", "18",
                                       "-movflags", "+faststart", "-f", extension == "mov" ? "mov" : "mp4"});
    }
    command.push_back(temporary_);
    encoder_ = std::make_unique<Subprocess>(command, Subprocess::Direction::WriteToChild);
}

VideoWriter::~VideoWriter() {
    if (encoder_) {
        encoder_->finish();
        removeQuietly(temporary_);
    }
}

void VideoWriter::write(hostkit::Image& frame, long /*index*/) {
    if (!encoder_->write(frame.pixels.data(), frame.byteSize())) {
        encoder_->finish();
        const std::string reason = encoder_->lastErrorLine();
        throw std::runtime_error("cannot write " + path_ + ": ffmpeg stopped" + (reason.empty() ? "" : ": " + reason));
    }
}

void VideoWriter::finish() {
    const int status = encoder_->finish();
    const std::string reason = encoder_->lastErrorLine();
    encoder_.reset();
    if (status != 0) {
        removeQuietly(temporary_);
        throw std::runtime_error("cannot write " + path_ + ": ffmpeg failed" + (reason.empty() ? "" : ": " + reason));
    }
    commitFile(temporary_, path_);
}

void VideoWriter::abandon() {
    if (encoder_) {
        encoder_->finish();
        encoder_.reset();
    }
    removeQuietly(temporary_);
}

}  // namespace tevhost
