// The real plug-in as a GStreamer element: its frames against tevhost's for
// the same input, size, parameters and host times; renders that repeat; a
// change mid-stream; the command line from the README; a clip whose audio
// must survive. FX_DEMO_CLOCK is set for every test, so the effect's clock
// follows host time.

#include <gst/pbutils/pbutils.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "tests/support/ImageCompare.h"

#include "GstTestSupport.h"

#include <cmath>
#include <cstdio>

namespace {

using gst_testing::Frame;
using gst_testing::PipelineOptions;
using gst_testing::PipelineRun;
using gst_testing::runCommand;
using gst_testing::runPipeline;
using gst_testing::TempFolder;

// A ball over transparency that moves from frame to frame: the effect's
// mask (from alpha) and motion stages both have something to do.
std::string ballSource(int frames, const std::string& size) {
    return "videotestsrc num-buffers=" + std::to_string(frames) +
           " pattern=ball background-color=0x00000000 ! video/x-raw,format=RGBA," + size + ",framerate=30/1";
}

const char* const kTevSink = " ! gldownload ! video/x-raw,format=RGBA ! appsink name=sink";

std::vector<uint8_t> bottomUp(const Frame& frame) {
    std::vector<uint8_t> rows(frame.rgba.size());
    const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(frame.rgba.begin() + static_cast<std::ptrdiff_t>(rowBytes * y), rowBytes,
                    rows.begin() + static_cast<std::ptrdiff_t>(rowBytes * (frame.height - 1 - y)));
    return rows;
}

Frame loadPng(const std::string& path) {
    Frame frame;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &frame.width, &frame.height, &channels, 4);
    if (data == nullptr) {
        ADD_FAILURE() << "cannot read " << path;
        return frame;
    }
    frame.rgba.assign(data, data + static_cast<size_t>(frame.width) * frame.height * 4);
    stbi_image_free(data);
    return frame;
}

// tevhost renders the same frames of the same source, written as
// straight-alpha PNGs, with the same parameters at 30 fps, so host time is
// n/30 s for frame n on both sides. The element's output matches within
// 1/255 per channel: the two hosts un-premultiply differently (a table on
// the CPU, a division on the GPU) and round halves apart; everything before
// that is the same GL work on the same driver.
TEST(GstFfglTevLumeridge, FramesMatchTevhostForTheSameInputParametersAndTimes) {
    TempFolder folder("tevhost");
    const std::string source = ballSource(5, "width=64,height=48");
    const PipelineRun input = runPipeline(source + " ! appsink name=sink");
    ASSERT_TRUE(input.finished) << input.error;
    ASSERT_EQ(input.frames.size(), 5u);
    std::filesystem::create_directories(folder.path() / "input");
    for (size_t i = 0; i < input.frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "input/%04zu.png", i);
        const Frame& frame = input.frames[i];
        ASSERT_TRUE(stbi_write_png((folder / name).c_str(), frame.width, frame.height, 4, frame.rgba.data(),
                                   frame.width * 4));
    }

    const gst_testing::CommandRun tevhost =
        runCommand({TEVHOST_PATH, "render", TEV_PLUGIN_PATH, "-i", folder / "input/%04d.png", "-o",
                    folder / "tevhost/", "-r", "30", "--set", "Slits=40", "--set", "Volume_3D=0.7", "--set",
                    "Motion_Mode=Motion"});
    ASSERT_EQ(tevhost.exitCode, 0) << tevhost.err;

    const PipelineRun run = runPipeline(
        source + " ! glupload ! ffgl-tev-lumeridge slits=40 volume-3d=0.7 motion-mode=motion" + kTevSink);
    ASSERT_TRUE(run.finished) << run.error;
    ASSERT_EQ(run.frames.size(), 5u);
    for (size_t i = 0; i < run.frames.size(); ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "tevhost/frame_%05zu.png", i);
        const Frame expected = loadPng(folder / name);
        const Frame& actual = run.frames[i];
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        const testing_support::ImageDifference within1 =
            testing_support::compareImages(actual.rgba, expected.rgba, actual.width, actual.height, 1);
        const testing_support::ImageDifference exact =
            testing_support::compareImages(actual.rgba, expected.rgba, actual.width, actual.height, 0);
        std::printf("frame %zu against tevhost: max %d, mean %.4f, exact pixels %.2f%%\n", i,
                    within1.maxChannelError, within1.meanError, 100.0 * exact.shareWithin);
        EXPECT_LE(within1.maxChannelError, 1) << "frame " << i;
        EXPECT_GE(exact.shareWithin, 0.98) << "frame " << i;
        if (within1.maxChannelError > 1)
            testing_support::writeComparisonPictures("gstffgl-tevhost-frame" + std::to_string(i), bottomUp(actual),
                                                     bottomUp(expected), actual.width, actual.height);
    }
}

size_t differingPixels(const Frame& a, const Frame& b) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        count += !std::equal(a.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                             a.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                             b.rgba.begin() + static_cast<std::ptrdiff_t>(i));
    return count;
}

// Host time comes from the buffers, so a render repeats byte for byte. A
// property set while buffer 2 is on its way changes frame 2 on, not before.
TEST(GstFfglTevLumeridge, RendersRepeatAndAChangeMidStreamShowsFromTheNextBuffer) {
    const std::string pipeline =
        ballSource(4, "width=48,height=32") + " ! glupload ! ffgl-tev-lumeridge name=fx" + kTevSink;
    const PipelineRun first = runPipeline(pipeline);
    const PipelineRun again = runPipeline(pipeline);
    PipelineOptions change;
    change.onBuffer = [](GstElement* fx, int index) {
        if (index == 2)
            g_object_set(fx, "slits", 40.0f, nullptr);
    };
    const PipelineRun changed = runPipeline(pipeline, change);
    ASSERT_TRUE(first.finished && again.finished && changed.finished) << first.error << again.error << changed.error;
    ASSERT_EQ(first.frames.size(), 4u);
    ASSERT_EQ(again.frames.size(), 4u);
    ASSERT_EQ(changed.frames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(differingPixels(first.frames[i], again.frames[i]), 0u) << "frame " << i;
        if (i < 2)
            EXPECT_EQ(differingPixels(first.frames[i], changed.frames[i]), 0u) << "frame " << i;
        else
            EXPECT_GT(differingPixels(first.frames[i], changed.frames[i]), 20u) << "frame " << i;
    }
}

// The README's first pipeline, with a sink that needs no window.
TEST(GstFfglTevLumeridge, TheCommandLineFromTheReadmeRuns) {
    const gst_testing::CommandRun run =
        runCommand({"gst-launch-1.0", "videotestsrc", "is-live=true", "num-buffers=3", "!", "glupload", "!",
                    "ffgl-tev-lumeridge", "slits=40", "volume-3d=0.7", "!", "fakesink"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ((run.out + run.err).find("ERROR"), std::string::npos) << run.out << run.err;
}

struct AudioSummary {
    size_t samples = 0;
    double rms = 0.0;
};

AudioSummary decodeAudio(const std::string& file) {
    const PipelineRun run = runPipeline("filesrc location=" + file +
                                        " ! matroskademux ! vorbisdec ! audioconvert ! "
                                        "audio/x-raw,format=S16LE,channels=1 ! appsink name=sink");
    EXPECT_TRUE(run.finished) << run.error;
    AudioSummary summary;
    double squares = 0.0;
    for (const Frame& buffer : run.frames) {
        for (size_t i = 0; i + 1 < buffer.rgba.size(); i += 2) {
            const int16_t sample = static_cast<int16_t>(buffer.rgba[i] | (buffer.rgba[i + 1] << 8));
            squares += static_cast<double>(sample) * sample;
            ++summary.samples;
        }
    }
    summary.rms = summary.samples ? std::sqrt(squares / static_cast<double>(summary.samples)) : 0.0;
    return summary;
}

// A one-second clip with a 440 Hz tone goes through the effect into a new
// file: the file has the effect's video and the whole tone.
TEST(GstFfglTevLumeridge, AClipKeepsItsAudioThroughTheMuxer) {
    TempFolder folder("clip");
    const std::string clip = folder / "clip.mkv";
    const std::string processed = folder / "processed.mkv";
    const PipelineRun made = runPipeline(
        "videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=64,height=48,framerate=10/1 "
        "! vp8enc deadline=1 ! queue ! mux. "
        "audiotestsrc num-buffers=10 samplesperbuffer=4410 freq=440 ! audio/x-raw,rate=44100,channels=1 "
        "! vorbisenc ! queue ! mux. matroskamux name=mux ! filesink location=" +
        clip);
    ASSERT_TRUE(made.finished) << made.error;

    const PipelineRun run = runPipeline(
        "filesrc location=" + clip + " ! decodebin name=d "
        "d. ! video/x-raw ! queue ! videoconvert ! glupload ! ffgl-tev-lumeridge slits=40 ! gldownload "
        "! videoconvert ! vp8enc deadline=1 ! queue ! mux. "
        "d. ! audio/x-raw ! queue ! audioconvert ! vorbisenc ! queue ! mux. "
        "matroskamux name=mux ! filesink location=" + processed);
    ASSERT_TRUE(run.finished) << run.error;

    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
    ASSERT_NE(discoverer, nullptr) << (error ? error->message : "");
    gchar* uri = gst_filename_to_uri(processed.c_str(), nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri, &error);
    g_free(uri);
    ASSERT_NE(info, nullptr) << (error ? error->message : "");
    GList* video = gst_discoverer_info_get_video_streams(info);
    GList* audio = gst_discoverer_info_get_audio_streams(info);
    ASSERT_EQ(g_list_length(video), 1u);
    ASSERT_EQ(g_list_length(audio), 1u);
    auto* videoInfo = static_cast<GstDiscovererVideoInfo*>(video->data);
    EXPECT_EQ(gst_discoverer_video_info_get_width(videoInfo), 64u);
    EXPECT_EQ(gst_discoverer_video_info_get_height(videoInfo), 48u);
    EXPECT_EQ(gst_discoverer_audio_info_get_sample_rate(static_cast<GstDiscovererAudioInfo*>(audio->data)), 44100u);
    EXPECT_NEAR(static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND, 1.0, 0.15);
    gst_discoverer_stream_info_list_free(video);
    gst_discoverer_stream_info_list_free(audio);
    gst_discoverer_info_unref(info);
    g_object_unref(discoverer);

    const AudioSummary before = decodeAudio(clip);
    const AudioSummary after = decodeAudio(processed);
    EXPECT_NEAR(static_cast<double>(after.samples), static_cast<double>(before.samples), 0.02 * 44100.0);
    EXPECT_NEAR(static_cast<double>(after.samples), 44100.0, 0.05 * 44100.0);
    EXPECT_NEAR(after.rms, before.rms, 0.05 * before.rms);
    EXPECT_GT(after.rms, 5000.0) << "the tone is there";
}

}  // namespace
