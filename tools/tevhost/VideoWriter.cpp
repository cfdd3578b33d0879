/*
 * Pipes raw frames into an ffmpeg encoder and turns its temporary file into the finished output.
 * The constructor picks the temporary names and starts the child; write() converts each frame's
 * alpha, pads it if needed and sends it; finish() ends the encoder, adds audio if asked for and
 * commits the result. abandon() and the destructor end the encoder and remove the temporaries
 * instead. finish() and abandon() reset encoder_, so no write() may follow them.
 */
#include "tools/tevhost/VideoWriter.h"

#include "hostkit/PixelOps.h"
#include "tools/tevhost/Interrupt.h"
#include "tools/tevhost/OutputFiles.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tevhost {
namespace {

std::string secondsText(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// Flattens premultiplied pixels over an opaque colour, in place; answers
// whether any pixel was not opaque.
bool flattenOver(hostkit::Image& frame, const std::array<uint8_t, 3>& background) {
    bool transparent = false;
    uint8_t* p = frame.pixels.data();
    const size_t count = frame.pixels.size() / 4;
    for (size_t i = 0; i < count; ++i, p += 4) {
        const unsigned alpha = p[3];
        if (alpha == 255)
            continue;
        transparent = true;
        // The colour is already multiplied by alpha, so only the background is weighted, and
        // adding 127 rounds the division. A value of 64 at alpha 128 over 255 gives 64 + (255 *
        // 127 + 127) / 255 = 191. The limit of 255 keeps a colour brighter than its alpha from
        // wrapping around in the cast.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(std::min(255u, p[c] + (background[c] * (255u - alpha) + 127u) / 255u));
        p[3] = 255;
    }
    return transparent;
}

}  // namespace

bool VideoWriter::isVideoPath(const std::string& path) {
    const std::string extension = extensionOf(path);
    return extension == "mp4" || extension == "mov" || extension == "webm";
}

VideoWriter::VideoWriter(VideoOutput output) : output_(std::move(output)) {
    const std::string& path = output_.path;
    if (findExecutable("ffmpeg").empty())
        throw std::runtime_error("cannot write " + path +
                                 ": ffmpeg is not installed (needed to encode video; Debian package ffmpeg)");
    prepareOutputLocation(path);
    // With audio there are two ffmpeg steps and so two temporaries; the "video" tag keeps the
    // encoder's file apart from the mixed one.
    temporary_ = temporarySibling(path, output_.audio ? "video" : "");
    if (output_.audio)
        mixedTemporary_ = temporarySibling(path);

    // Raw video has no header, so pixel format, size and rate must be given before -i. The size is
    // the padded one, because that is what write() sends.
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", output_.paddedWidth, output_.paddedHeight);
    std::vector<std::string> command = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                        "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size,
                                        "-framerate", output_.rate.text(), "-i", "-"};
    command.insert(command.end(), output_.codec.encoderArguments.begin(), output_.codec.encoderArguments.end());
    // faststart belongs to the MP4 and MOV muxer: it moves the index to the front of the file, so
    // playback can begin before the whole file has arrived.
    if (output_.codec.format != "webm")
        command.insert(command.end(), {"-movflags", "+faststart"});
    command.insert(command.end(), {"-f", output_.codec.format, temporary_});
    encoder_ = std::make_unique<Subprocess>(command, Subprocess::Direction::WriteToChild);
}

VideoWriter::~VideoWriter() {
    // The encoder has to end before its file is removed. encoder_ is null here if finish() or
    // abandon() got as far as resetting it.
    if (encoder_)
        encoder_->finish();
    removeQuietly(temporary_);
    if (!mixedTemporary_.empty())
        removeQuietly(mixedTemporary_);
}

// Changes the caller's frame in place: its pixels are no longer premultiplied afterwards, or no
// longer transparent. Anything that needs the original pixels must use them first.
void VideoWriter::write(hostkit::Image& frame, long /*index*/) {
    if (output_.codec.keepsAlpha)
        hostkit::unpremultiplyAlpha(frame);
    else if (flattenOver(frame, output_.background))
        sawTransparency_ = true;

    const hostkit::Image* out = &frame;
    if (output_.paddedWidth != frame.width || output_.paddedHeight != frame.height) {
        // The padded edge repeats nothing: it is the background (or clear).
        if (padded_.width != output_.paddedWidth || padded_.height != output_.paddedHeight) {
            // Built and filled once. Later frames overwrite only their own area at the top left,
            // so the edge keeps its colour without being filled again.
            padded_ = hostkit::Image(output_.paddedWidth, output_.paddedHeight);
            for (int y = 0; y < padded_.height; ++y)
                for (int x = 0; x < padded_.width; ++x) {
                    uint8_t* p = padded_.pixel(x, y);
                    p[0] = output_.codec.keepsAlpha ? 0 : output_.background[0];
                    p[1] = output_.codec.keepsAlpha ? 0 : output_.background[1];
                    p[2] = output_.codec.keepsAlpha ? 0 : output_.background[2];
                    p[3] = output_.codec.keepsAlpha ? 0 : 255;
                }
        }
        // Rows are copied one by one because the two images differ in row length: 1279 pixels take
        // 5116 bytes, 1280 take 5120.
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(padded_.pixel(0, y), frame.pixel(0, y), frame.rowBytes());
        out = &padded_;
    }
    if (!encoder_->write(out->pixels.data(), out->byteSize())) {
        // The encoder is finished before its last error line is fetched, so that the message can
        // give ffmpeg's own reason.
        encoder_->finish();
        const std::string reason = encoder_->lastErrorLine();
        throw std::runtime_error("cannot write " + output_.path + ": ffmpeg stopped" +
                                 (reason.empty() ? "" : ": " + reason));
    }
    ++written_;
}

void VideoWriter::finish() {
    // The file is complete only once the encoder has ended, so this comes before adding audio and
    // before the commit.
    const int status = encoder_->finish();
    // Must be read before reset() destroys the Subprocess that holds it.
    const std::string reason = encoder_->lastErrorLine();
    encoder_.reset();
    // Tested before the status, so that an abort is reported as one even if ffmpeg failed because
    // of it.
    if (abortRequested())
        throw std::runtime_error("aborted");
    if (status != 0)
        throw std::runtime_error("cannot write " + output_.path + ": ffmpeg failed" +
                                 (reason.empty() ? "" : ": " + reason));
    if (output_.audio) {
        addAudio();
        commitFile(mixedTemporary_, output_.path);
        removeQuietly(temporary_);
    } else {
        commitFile(temporary_, output_.path);
    }
}

void VideoWriter::addAudio() {
    const AudioSource& audio = *output_.audio;
    const std::string extension = extensionOf(output_.path);
    const bool copy = containerTakesAudio(extension, audio.codec);
    const std::string encoder = copy ? "copy" : audioEncoderFor(extension);
    // Based on the frames really written, so a render stopped early gets shorter audio: 100 frames
    // at 25 per second give 4 seconds.
    const double seconds = output_.rate.secondsAt(written_);
    // The -ss stands between the two inputs and so moves only the audio source. The maps take the
    // picture from the encoder's file and the sound from the source, and "-c:v copy" keeps the
    // picture from being encoded twice.
    std::vector<std::string> command = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                        "-i", temporary_, "-ss", secondsText(audio.fromSeconds), "-i", audio.path,
                                        "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", encoder,
                                        "-t", secondsText(seconds)};
    if (output_.codec.format != "webm")
        command.insert(command.end(), {"-movflags", "+faststart"});
    command.insert(command.end(), {"-f", output_.codec.format, mixedTemporary_});
    // Nothing is written to this child, as both its inputs are files; finish() only collects the
    // status.
    Subprocess muxer(command, Subprocess::Direction::WriteToChild);
    const int status = muxer.finish();
    if (abortRequested())
        throw std::runtime_error("aborted");
    if (status != 0) {
        const std::string reason = muxer.lastErrorLine();
        throw std::runtime_error("cannot write " + output_.path + ": adding the input's audio failed" +
                                 (reason.empty() ? "" : ": " + reason));
    }
    audioReport_ = copy ? "audio " + audio.codec + " copied"
                        : "audio " + audio.codec + " re-encoded as " + (encoder == "libopus" ? "opus" : encoder);
}

void VideoWriter::abandon() {
    // After a finish() that threw, encoder_ is usually null already, while the temporaries may
    // still be there.
    if (encoder_) {
        encoder_->finish();
        encoder_.reset();
    }
    removeQuietly(temporary_);
    if (!mixedTemporary_.empty())
        removeQuietly(mixedTemporary_);
}

std::string VideoWriter::report() const {
    std::string text = output_.codec.description;
    // A full report reads "H.264, padded from 1279x720, audio aac copied, alpha flattened over
    // black (H.264 has no alpha)".
    if (output_.paddedWidth != output_.width || output_.paddedHeight != output_.height)
        text += ", padded from " + std::to_string(output_.width) + "x" + std::to_string(output_.height);
    if (!audioReport_.empty())
        text += ", " + audioReport_;
    if (sawTransparency_)
        text += ", alpha flattened over " + output_.backgroundName + " (" + output_.codec.description +
                " has no alpha)";
    return text;
}

}  // namespace tevhost
