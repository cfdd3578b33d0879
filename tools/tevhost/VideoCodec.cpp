/*
 * Holds the ffmpeg settings of each codec and picks one from the output's extension and the
 * --codec text. chooseVideoCodec() first lists what the extension allows, then resolves aliases
 * and looks the name up in that list. The audio functions work from the extension too: one tells
 * whether a stream can be copied, the other names the encoder to use if not.
 */
#include "tools/tevhost/VideoCodec.h"

#include "tools/tevhost/CommandLine.h"
#include "tools/tevhost/OutputFiles.h"

#include <algorithm>
#include <utility>

namespace tevhost {
namespace {

// The format is passed in because both .mp4 and .mov take this codec. Its yuv420p pixels share one
// chroma sample among 2x2 pixels, hence the even size.
VideoCodec h264(const std::string& format) {
    return {"h264", "H.264", false, true,
            {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-crf", "18"}, format};
}

// alpha settles the pixel format and the container together. "-b:v 0" makes -crf a
// constant-quality setting; with a bit rate it would only be a quality limit.
VideoCodec vp9(bool alpha) {
    return {"vp9", alpha ? "VP9 with alpha" : "VP9", alpha, false,
            {"-c:v", "libvpx-vp9", "-pix_fmt", alpha ? "yuva420p" : "yuv420p", "-crf", "32", "-b:v", "0",
             "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1"},
            alpha ? "webm" : "mp4"};
}

VideoCodec prores() {
    return {"prores", "ProRes 4444", true, false,
            {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-vendor", "apl0"}, "mov"};
}

VideoCodec qtrle() {
    return {"qtrle", "QuickTime Animation", true, false, {"-c:v", "qtrle", "-pix_fmt", "argb"}, "mov"};
}

}  // namespace

VideoCodec chooseVideoCodec(const std::string& path, const std::string& codecName) {
    const std::string extension = extensionOf(path);
    // The order counts: the front entry is the container's default, and the error message lists
    // the names in the same order.
    std::vector<VideoCodec> choices;
    if (extension == "mp4")
        choices = {h264("mp4"), vp9(false)};
    else if (extension == "mov")
        choices = {prores(), qtrle(), h264("mov")};
    else if (extension == "webm")
        choices = {vp9(true)};
    else
        throw UsageError("cannot write " + path + ": video output must end in .mp4, .mov or .webm");
    if (codecName.empty())
        return choices.front();
    // ffmpeg's encoder names and the codecs' common names are taken too.
    static const std::vector<std::pair<std::string, std::string>> aliases = {
        {"libx264", "h264"},   {"x264", "h264"},      {"avc", "h264"},     {"prores_ks", "prores"},
        {"prores4444", "prores"}, {"animation", "qtrle"}, {"libvpx-vp9", "vp9"}};
    std::string wanted = codecName;
    // No alias maps to a name that is itself an alias, so one pass is enough: "x264" becomes
    // "h264" and stays so. An unknown name passes through unchanged and fails in the search below.
    for (const auto& [alias, name] : aliases)
        if (wanted == alias)
            wanted = name;
    std::string names;
    for (const VideoCodec& codec : choices) {
        if (codec.name == wanted)
            return codec;
        names += (names.empty() ? "" : ", ") + codec.name;
    }
    throw UsageError("--codec " + codecName + " cannot be written to ." + extension + "; ." + extension +
                     " takes: " + names);
}

bool containerTakesAudio(const std::string& extension, const std::string& audioCodec) {
    static const std::vector<std::string> mp4 = {"aac", "mp3", "ac3", "eac3", "alac", "opus", "flac"};
    static const std::vector<std::string> mov = {"aac",       "mp3",       "ac3",       "eac3",      "alac",
                                                 "pcm_s16le", "pcm_s16be", "pcm_s24le", "pcm_s24be", "pcm_s32le",
                                                 "pcm_f32le", "pcm_u8"};
    static const std::vector<std::string> webm = {"opus", "vorbis"};
    // An extension other than mp4 and mov is held to the webm list.
    const std::vector<std::string>* allowed = extension == "mp4" ? &mp4 : extension == "mov" ? &mov : &webm;
    return std::find(allowed->begin(), allowed->end(), audioCodec) != allowed->end();
}

std::string audioEncoderFor(const std::string& extension) {
    return extension == "webm" ? "libopus" : "aac";
}

}  // namespace tevhost
