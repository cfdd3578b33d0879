/*
 * Runs ffprobe as a child process, parses its JSON report and reduces it to one video stream and
 * at most one audio stream. Values pass through field(), which turns strings and numbers alike
 * into text, and are then converted one by one, with missing ones left at their "unknown"
 * defaults. Frame rates stay exact fractions, and the length is taken from the first source that
 * gives one: the stream, its tags, then the file. Failures that leave no usable video are thrown
 * as std::runtime_error with the path in the message.
 */
#include "tools/tevhost/MediaProbe.h"

#include "tools/tevhost/Subprocess.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <numeric>
#include <regex>
#include <stdexcept>

namespace tevhost {
namespace {

// Evens out ffprobe's mix of JSON numbers and quoted numbers: a width of 1920 and a duration of
// "12.5" both come back as plain text. A missing key, null or any other kind of value gives an
// empty string, which callers treat as unknown.
std::string field(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_number())
        return found->dump();
    return {};
}

// "00:00:02.000000000", as Matroska keeps a stream's length in its tags.
double clockSeconds(const std::string& text) {
    static const std::regex clock(R"(([0-9]+):([0-9]+):([0-9]+(\.[0-9]+)?))");
    std::smatch match;
    // The whole text has to match; -1 is the same "unknown" mark that durationSeconds starts with.
    if (!std::regex_match(text, match, clock))
        return -1.0;
    // For example, "00:01:02.5" gives 0 + 60 + 2.5 = 62.5 seconds.
    return std::atof(match[1].str().c_str()) * 3600.0 + std::atof(match[2].str().c_str()) * 60.0 +
           std::atof(match[3].str().c_str());
}

}  // namespace

// Accepts only two unsigned whole numbers around a slash and reduces them, so "50/2" becomes 25/1,
// while "30000/1001" has no common divisor and stays as it is.
std::optional<Rational> rateFromFfprobe(const std::string& text) {
    static const std::regex fraction(R"(([0-9]+)/([0-9]+))");
    std::smatch match;
    if (!std::regex_match(text, match, fraction))
        return std::nullopt;
    Rational rate{std::atoll(match[1].str().c_str()), std::atoll(match[2].str().c_str())};
    // "0/0" has the right form and is stopped here. The denominator is tested before value() is
    // asked for, and both numbers are positive by the time the divisor is computed. Rates above
    // 1000, such as a 90000/1 time base, count as absent.
    if (rate.num <= 0 || rate.den <= 0 || rate.value() > 1000.0)
        return std::nullopt;
    const int64_t divisor = std::gcd(rate.num, rate.den);
    return Rational{rate.num / divisor, rate.den / divisor};
}

MediaInfo probeMedia(const std::string& path) {
    Subprocess ffprobe({"ffprobe", "-v", "error", "-show_entries",
                        "stream=index,codec_type,codec_name,width,height,pix_fmt,r_frame_rate,avg_frame_rate,"
                        "duration,nb_frames,sample_rate,channels:stream_tags:format=duration",
                        "-of", "json", path},
                       Subprocess::Direction::ReadFromChild);
    // The output is read to its end before the exit status is asked for; a child that fills its
    // pipe with nobody reading would never get to exit.
    const std::string output = ffprobe.readAll();
    if (ffprobe.finish() != 0) {
        const std::string reason = ffprobe.lastErrorLine();
        throw std::runtime_error("cannot read input " + path + ": " +
                                 (reason.empty() ? std::string("ffprobe cannot read it") : reason));
    }
    // With exceptions turned off, broken JSON gives a discarded value, so it ends in the same
    // message as a report without streams.
    const nlohmann::json report = nlohmann::json::parse(output, nullptr, false);
    if (report.is_discarded() || !report.contains("streams"))
        throw std::runtime_error("cannot read input " + path + ": ffprobe gave no stream list");

    MediaInfo media;
    bool haveVideo = false;
    for (const nlohmann::json& stream : report["streams"]) {
        const std::string type = field(stream, "codec_type");
        // A stream without tags gets an empty object, so the tag loops below simply do nothing.
        const nlohmann::json tags = stream.value("tags", nlohmann::json::object());
        if (type == "video" && !haveVideo) {
            // Cover art in audio files is a video stream of one picture.
            VideoStreamInfo& video = media.video;
            // A missing size is empty text, which atoi turns into 0. Such a stream is passed over
            // with haveVideo still false, so a later video stream can take its place.
            video.width = std::atoi(field(stream, "width").c_str());
            video.height = std::atoi(field(stream, "height").c_str());
            if (video.width <= 0 || video.height <= 0)
                continue;
            haveVideo = true;
            video.codec = field(stream, "codec_name");
            video.pixelFormat = field(stream, "pix_fmt");
            // As ffmpeg guesses a stream's rate: r_frame_rate, unless it is a
            // fine time base (above 210) over a plain average (below 70).
            video.rate = rateFromFfprobe(field(stream, "r_frame_rate"));
            // A rate of 240/1 with an average of 30000/1001 gives way to the average; with an
            // average of 120/1 it stays 240/1. When the first rate is absent the average is taken
            // as it is, even if absent too.
            const std::optional<Rational> average = rateFromFfprobe(field(stream, "avg_frame_rate"));
            if (!video.rate || (average && average->value() < 70.0 && video.rate->value() > 210.0))
                video.rate = average;
            for (const auto& [key, value] : tags.items())
                if ((key == "alpha_mode" || key == "ALPHA_MODE") && value.is_string() && value.get<std::string>() == "1")
                    video.alphaSideChannel = video.codec == "vp9" || video.codec == "vp8";
            const std::string duration = field(stream, "duration");
            if (!duration.empty() && duration != "N/A")
                video.durationSeconds = std::atof(duration.c_str());
            // Tags are consulted only while the length is still negative. A tag that
            // clockSeconds() cannot read leaves it at -1, so the next source still gets its turn.
            for (const auto& [key, value] : tags.items())
                if (video.durationSeconds < 0.0 && (key == "DURATION" || key == "duration") && value.is_string())
                    video.durationSeconds = clockSeconds(value.get<std::string>());
            const std::string frames = field(stream, "nb_frames");
            if (!frames.empty() && frames != "N/A")
                video.frameCount = std::atol(frames.c_str());
        } else if (type == "audio" && !media.audio) {
            AudioStreamInfo audio;
            audio.codec = field(stream, "codec_name");
            audio.sampleRate = std::atoi(field(stream, "sample_rate").c_str());
            audio.channels = std::atoi(field(stream, "channels").c_str());
            media.audio = audio;
        }
    }
    if (!haveVideo)
        throw std::runtime_error("cannot read input " + path + ": ffprobe found no video stream in it");
    // The file's own length is the last resort, as it may also cover other streams that run longer
    // than the video.
    if (media.video.durationSeconds < 0.0 && report.contains("format")) {
        const std::string duration = field(report["format"], "duration");
        if (!duration.empty() && duration != "N/A")
            media.video.durationSeconds = std::atof(duration.c_str());
    }
    return media;
}

}  // namespace tevhost
