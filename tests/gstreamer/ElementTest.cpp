// The element at work, with the probe fixture as the effect: its picture
// passes through and its markers show what the element sent it, frame by
// frame (see fixtures/ProbeEffect.cpp).

#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gl/gl.h>
#include <gst/gl/gstglfuncs.h>

#include "GstTestSupport.h"

#include <cmath>
#include <memory>

namespace {

using gst_testing::Frame;
using gst_testing::Marker;
using gst_testing::PipelineOptions;
using gst_testing::PipelineRun;
using gst_testing::probeMarkers;
using gst_testing::runPipeline;

// A source of `frames` RGBA frames through the probe (named fx) into the
// sink; `source` and `effect` add properties to the two ends.
std::string probePipeline(const std::string& source, const std::string& effect, int frames = 4,
                          const std::string& size = "width=32,height=24,framerate=30/1") {
    return "videotestsrc num-buffers=" + std::to_string(frames) + " " + source +
           " ! capsfilter name=size caps=video/x-raw,format=RGBA," + size +
           " ! glupload ! ffgl-probe-effect name=fx " + effect +
           " ! gldownload ! video/x-raw,format=RGBA ! appsink name=sink";
}

std::vector<Marker> markersAt(const PipelineRun& run, size_t marker) {
    std::vector<Marker> values;
    for (const Frame& frame : run.frames)
        values.push_back(probeMarkers(frame)[marker]);
    return values;
}

// [SECTION] Pictures ----------------------------------------------------------

struct PictureCase {
    const char* name;
    const char* source;
};

void PrintTo(const PictureCase& value, std::ostream* os) {
    *os << value.name;
}

class GstFfglPassThrough : public ::testing::TestWithParam<PictureCase> {};

// Straight-alpha video comes out as it went in: premultiplied for the
// effect, un-premultiplied after it, each within the rounding that 8-bit
// premultiplied colour allows at that alpha. Top stays top: the effect's
// highest GL row (its markers) is the picture's first row.
TEST_P(GstFfglPassThrough, StraightAlphaComesOutAsItWentInAndTopStaysTop) {
    const std::string source = GetParam().source;
    const PipelineRun reference = runPipeline("videotestsrc num-buffers=2 " + source +
                                              " ! video/x-raw,format=RGBA,width=40,height=30,framerate=30/1 "
                                              "! appsink name=sink");
    const PipelineRun run = runPipeline(probePipeline(source, "", 2, "width=40,height=30,framerate=30/1"));
    ASSERT_TRUE(run.finished) << run.error;
    ASSERT_EQ(run.frames.size(), 2u);
    ASSERT_EQ(reference.frames.size(), 2u);

    for (size_t f = 0; f < run.frames.size(); ++f) {
        const Frame& actual = run.frames[f];
        const Frame& expected = reference.frames[f];
        ASSERT_EQ(actual.width, expected.width);
        EXPECT_EQ(probeMarkers(actual)[0], (Marker{100, 0, 0})) << "markers land in the first row";
        int worstExcess = 0;
        for (int y = 0; y < actual.height; ++y) {
            for (int x = (y == 0 ? 4 : 0); x < actual.width; ++x) {
                const uint8_t* a = actual.pixel(x, y);
                const uint8_t* e = expected.pixel(x, y);
                EXPECT_EQ(a[3], e[3]) << "alpha at " << x << "," << y;
                // Colour rounds to alpha/255 steps on the way in.
                const int allowed = e[3] == 0 ? 0 : 1 + static_cast<int>(std::ceil(127.5 / e[3]));
                for (int c = 0; c < 3; ++c) {
                    const int expectedColour = e[3] == 0 ? 0 : e[c];
                    worstExcess = std::max(worstExcess, std::abs(a[c] - expectedColour) - allowed);
                }
            }
        }
        EXPECT_LE(worstExcess, 0) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, GstFfglPassThrough,
    ::testing::Values(PictureCase{"BarsAtHalfAlpha", "pattern=smpte ! alpha alpha=0.5"},
                      PictureCase{"TranslucentBallOnClear", "pattern=ball background-color=0x00000000 "
                                                            "foreground-color=0x80FF8020"},
                      PictureCase{"OpaqueGradient", "pattern=gradient"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// [SECTION] Parameters and time ----------------------------------------------

struct ParameterCase {
    const char* name;
    const char* effect;  // properties on the gst-launch line
    Marker first;        // Gain x 100, Invert, Flash
    Marker second;       // length of Label, Shape value x 200, Steps
    int bpm;
};

void PrintTo(const ParameterCase& value, std::ostream* os) {
    *os << value.name;
}

class GstFfglParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(GstFfglParameters, ReachThePlugInAsItsOwnValues) {
    const PipelineRun run = runPipeline(probePipeline("", GetParam().effect, 2));
    ASSERT_TRUE(run.finished) << run.error;
    ASSERT_EQ(run.frames.size(), 2u);
    for (const Frame& frame : run.frames) {
        EXPECT_EQ(probeMarkers(frame)[0], GetParam().first);
        EXPECT_EQ(probeMarkers(frame)[1], GetParam().second);
        EXPECT_EQ(probeMarkers(frame)[3][1], GetParam().bpm);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GstFfglParameters,
    ::testing::Values(ParameterCase{"Defaults", "", {100, 0, 0}, {5, 100, 3}, 120},
                      ParameterCase{"Set", "gain=0.5 invert=true label=abcdefg shape=star-burst steps=7 bpm=90",
                                    {50, 255, 0}, {7, 200, 7}, 90},
                      ParameterCase{"OptionByLabel", "shape=Circle steps=1 label=\"\"", {100, 0, 0}, {0, 0, 1}, 120}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

TEST(GstFfglElement, AChangeMidStreamTakesEffectFromTheNextBuffer) {
    PipelineOptions options;
    options.onBuffer = [](GstElement* fx, int index) {
        if (index == 3)
            g_object_set(fx, "gain", 1.5f, "shape", 0, nullptr);
    };
    const PipelineRun run = runPipeline(probePipeline("", "", 6), options);
    ASSERT_TRUE(run.finished) << run.error;
    const std::vector<Marker> first = markersAt(run, 0);
    const std::vector<Marker> second = markersAt(run, 1);
    ASSERT_EQ(first.size(), 6u);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i][0], i < 3 ? 100 : 150) << "frame " << i;
        EXPECT_EQ(second[i][1], i < 3 ? 100 : 0) << "frame " << i;
    }
}

// An event is an action: set to true it fires at the next frame only, and
// the property reads false again once it has fired.
TEST(GstFfglElement, AnEventFiresForExactlyOneFrame) {
    bool readAfterFiring = true;
    PipelineOptions options;
    options.onBuffer = [&readAfterFiring](GstElement* fx, int index) {
        if (index == 2)
            g_object_set(fx, "flash", TRUE, nullptr);
        if (index == 4) {
            gboolean flash = TRUE;
            g_object_get(fx, "flash", &flash, nullptr);
            readAfterFiring = flash;
        }
    };
    const PipelineRun run = runPipeline(probePipeline("", "", 6), options);
    ASSERT_TRUE(run.finished) << run.error;
    const std::vector<Marker> first = markersAt(run, 0);
    ASSERT_EQ(first.size(), 6u);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i][2], i == 2 ? 255 : 0) << "frame " << i;
    EXPECT_FALSE(readAfterFiring);
}

// GStreamer's controller animates a parameter by stream time: "gain" goes
// linearly from 0 to 2 over the first second, sampled at 10 frames a second.
TEST(GstFfglElement, TheControllerAnimatesParameters) {
    PipelineOptions options;
    GstControlSource* source = gst_interpolation_control_source_new();
    g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, 0.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), GST_SECOND, 1.0);
    options.setup = [source](GstElement* pipeline) {
        GstElement* fx = gst_bin_get_by_name(GST_BIN(pipeline), "fx");
        gst_object_add_control_binding(GST_OBJECT(fx), gst_direct_control_binding_new(GST_OBJECT(fx), "gain", source));
        gst_object_unref(fx);
    };
    const PipelineRun run = runPipeline(probePipeline("", "", 6, "width=32,height=24,framerate=10/1"), options);
    gst_object_unref(source);
    ASSERT_TRUE(run.finished) << run.error;
    const std::vector<Marker> first = markersAt(run, 0);
    ASSERT_EQ(first.size(), 6u);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i][0], static_cast<int>(20 * i)) << "frame " << i;
}

// Host time is the running time, not the timestamp: after a seek to 2 s
// the first frame is still at host time 0. Beat information follows it:
// the bar phase at 150 bpm advances 1/48 of a bar per frame at 30 fps.
TEST(GstFfglElement, HostTimeIsTheRunningTimeAndTheBarFollowsIt) {
    PipelineOptions options;
    options.seekTo = 2 * GST_SECOND;
    const PipelineRun run = runPipeline(probePipeline("", "bpm=150", 6), options);
    ASSERT_TRUE(run.finished) << run.error;
    const std::vector<Marker> time = markersAt(run, 3);
    ASSERT_GE(time.size(), 4u) << "the buffer flushed by the seek is not counted";
    EXPECT_EQ(run.frames[0].pts, 2 * GST_SECOND);
    for (size_t i = 0; i < time.size(); ++i)
        EXPECT_EQ(time[i], (Marker{static_cast<int>(i), 150, static_cast<int>(std::lround(200.0 * i / 48.0))}))
            << "frame " << i;
}

// Options that give the capsfilter named "size" a new size (16x12) just
// before the effect gets buffer `index`; the source follows it.
PipelineOptions resizeAt(int index) {
    auto pipeline = std::make_shared<GstElement*>(nullptr);
    PipelineOptions options;
    options.setup = [pipeline](GstElement* seen) { *pipeline = seen; };
    options.onBuffer = [pipeline, index](GstElement*, int buffer) {
        if (buffer != index)
            return;
        GstElement* size = gst_bin_get_by_name(GST_BIN(*pipeline), "size");
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=RGBA,width=16,height=12,framerate=30/1");
        g_object_set(size, "caps", caps, nullptr);
        gst_caps_unref(caps);
        gst_object_unref(size);
    };
    return options;
}

// A new size mid-stream makes a new instance of that size; the old one is
// gone by then (one instance alive), and the new one counts frames from 1.
TEST(GstFfglElement, ASizeChangeMidStreamMakesANewInstance) {
    const PipelineOptions options = resizeAt(2);
    const PipelineRun run = runPipeline(probePipeline("", "", 8), options);
    ASSERT_TRUE(run.finished) << run.error;
    ASSERT_EQ(run.frames.size(), 8u);
    size_t firstSmall = run.frames.size();
    for (size_t i = 0; i < run.frames.size(); ++i)
        if (run.frames[i].width == 16 && firstSmall == run.frames.size())
            firstSmall = i;
    ASSERT_LT(firstSmall, run.frames.size()) << "the size never changed";
    ASSERT_GE(firstSmall, 3u);
    const int createdBefore = probeMarkers(run.frames[0])[2][0] - 1;  // by earlier tests in this process
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const Frame& frame = run.frames[i];
        const bool small = i >= firstSmall;
        EXPECT_EQ(frame.width, small ? 16 : 32) << "frame " << i;
        EXPECT_EQ(frame.height, small ? 12 : 24) << "frame " << i;
        const int framesOfInstance = static_cast<int>(small ? i - firstSmall + 1 : i + 1);
        EXPECT_EQ(probeMarkers(frame)[2], (Marker{createdBefore + (small ? 2 : 1), 1, framesOfInstance}))
            << "frame " << i;
    }
}

// [SECTION] Failures and GL hygiene ------------------------------------------

struct FailureCase {
    const char* name;
    const char* probeFail;  // PROBE_FAIL for the fixture
    const char* message;    // part of the error message
    const char* detail;     // part of its debug text
    size_t framesBefore;
};

void PrintTo(const FailureCase& value, std::ostream* os) {
    *os << value.name;
}

class GstFfglFailures : public ::testing::TestWithParam<FailureCase> {};

// The plug-in's name and what failed reach the application as an element
// error, and the pipeline stops (the run ends instead of hanging).
TEST_P(GstFfglFailures, PostAnElementErrorNamingThePlugIn) {
    setenv("PROBE_FAIL", GetParam().probeFail, 1);
    const PipelineRun run = runPipeline(probePipeline("", "", 5));
    unsetenv("PROBE_FAIL");
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.errorSource, "fx");
    EXPECT_NE(run.error.find("\"Probe Effect\""), std::string::npos) << run.error;
    EXPECT_NE(run.error.find(GetParam().message), std::string::npos) << run.error;
    EXPECT_NE(run.errorDetail.find(GetParam().detail), std::string::npos) << run.errorDetail;
    EXPECT_EQ(run.frames.size(), GetParam().framesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GstFfglFailures,
    ::testing::Values(FailureCase{"Instantiate", "instantiate", "could not be instantiated at 32x24",
                                  "FF_INSTANTIATE_GL answered FF_FAIL", 0},
                      FailureCase{"Render", "process:2", "failed to render a frame",
                                  "FF_PROCESS_OPENGL answered FF_FAIL at host time 0.067 s", 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Live GL objects of each kind on a context, found by asking GL about every
// name up to a bound far beyond what these pipelines create.
struct ObjectCounts {
    std::array<int, 7> perKind{};  // textures, framebuffers, renderbuffers, buffers, programs, shaders, arrays
    bool operator==(const ObjectCounts& other) const { return perKind == other.perKind; }
};

std::ostream& operator<<(std::ostream& out, const ObjectCounts& counts) {
    const char* names[] = {"textures", "framebuffers", "renderbuffers", "buffers", "programs", "shaders", "arrays"};
    for (size_t i = 0; i < counts.perKind.size(); ++i)
        out << names[i] << " " << counts.perKind[i] << (i + 1 < counts.perKind.size() ? ", " : "");
    return out;
}

ObjectCounts countObjects(GstGLContext* context) {
    ObjectCounts counts;
    gst_gl_context_thread_add(
        context,
        [](GstGLContext* current, gpointer data) {
            const GstGLFuncs* gl = current->gl_vtable;
            auto& perKind = static_cast<ObjectCounts*>(data)->perKind;
            for (GLuint name = 1; name < 8192; ++name) {
                perKind[0] += gl->IsTexture(name) ? 1 : 0;
                perKind[1] += gl->IsFramebuffer(name) ? 1 : 0;
                perKind[2] += gl->IsRenderbuffer(name) ? 1 : 0;
                perKind[3] += gl->IsBuffer(name) ? 1 : 0;
                perKind[4] += gl->IsProgram(name) ? 1 : 0;
                perKind[5] += gl->IsShader(name) ? 1 : 0;
                perKind[6] += gl->IsVertexArray(name) ? 1 : 0;
            }
        },
        &counts);
    return counts;
}

// The counts once the objects GStreamer frees late are gone: its own
// buffers and textures of a finished pipeline may still be on their way to
// the GL thread when the pipeline has stopped, later still on a loaded
// machine. What is still there after ten seconds stays; a run that leaves
// nothing behind does not wait.
ObjectCounts settledCounts(GstGLContext* context, const ObjectCounts& expected) {
    ObjectCounts counts = countObjects(context);
    for (int i = 0; i < 250 && !(counts == expected); ++i) {
        g_usleep(40000);
        counts = countObjects(context);
    }
    return counts;
}

// The pipelines render in a GL context the test owns. After each run the
// objects on it are what a run without the effect leaves, also after the
// plug-in failed to instantiate or to render, after a size change, and with
// the real plug-in.
TEST(GstFfglElement, LeavesNoGLObjectBehindOnTheContext) {
    gst_testing::ensureGstreamer();
    GstGLDisplay* display = gst_gl_display_new();
    gst_gl_display_filter_gl_api(display, GST_GL_API_OPENGL3);
    GstGLContext* context = nullptr;
    GError* error = nullptr;
    ASSERT_TRUE(gst_gl_display_create_context(display, nullptr, &context, &error))
        << (error ? error->message : "no context");
    ASSERT_TRUE(gst_gl_display_add_context(display, context));
    PipelineOptions options;
    GstContext* displayContext = gst_context_new(GST_GL_DISPLAY_CONTEXT_TYPE, TRUE);
    gst_context_set_gl_display(displayContext, display);
    options.contexts[GST_GL_DISPLAY_CONTEXT_TYPE] = displayContext;

    const std::string withoutEffect =
        "videotestsrc num-buffers=3 ! video/x-raw,format=RGBA,width=32,height=24 ! glupload "
        "! gldownload ! appsink name=sink";
    const PipelineRun plain = runPipeline(withoutEffect, options);
    ASSERT_TRUE(plain.finished) << plain.error;
    const ObjectCounts baseline = countObjects(context);

    const std::string withTevLumeridge =
        "videotestsrc num-buffers=3 pattern=ball ! video/x-raw,format=RGBA,width=32,height=24 ! glupload "
        "! ffgl-tev-lumeridge ! gldownload ! appsink name=sink";
    const struct {
        const char* name;
        const char* probeFail;
        int resizeAtBuffer;  // -1: no size change
        std::string pipeline;
    } runs[] = {{"normal", "", -1, probePipeline("", "", 3)},
                {"size change", "", 1, probePipeline("", "", 3)},
                {"instantiate fails", "instantiate", -1, probePipeline("", "", 3)},
                {"render fails", "process:1", -1, probePipeline("", "", 3)},
                {"Tev Lumeridge", "", -1, withTevLumeridge}};
    for (const auto& runCase : runs) {
        PipelineOptions runOptions = runCase.resizeAtBuffer >= 0 ? resizeAt(runCase.resizeAtBuffer) : PipelineOptions{};
        runOptions.contexts = options.contexts;
        setenv("PROBE_FAIL", runCase.probeFail, 1);
        const PipelineRun run = runPipeline(runCase.pipeline, runOptions);
        unsetenv("PROBE_FAIL");
        EXPECT_EQ(settledCounts(context, baseline), baseline) << runCase.name;
        EXPECT_EQ(run.finished, std::string(runCase.probeFail).empty()) << runCase.name << ": " << run.error;
    }

    gst_context_unref(displayContext);
    gst_object_unref(context);
    gst_object_unref(display);
}

// An FFGL effect needs a 4.1 core profile; any other GL context is refused
// with a message that says so.
TEST(GstFfglElement, RefusesAContextThatIsNotCoreProfile) {
    for (const char* api : {"gles2", "opengl"}) {
        const gst_testing::CommandRun run = gst_testing::runCommand(
            {"gst-launch-1.0", "videotestsrc", "num-buffers=1", "!", "glupload", "!", "ffgl-probe-effect", "!",
             "fakesink"},
            {std::string("GST_GL_API=") + api});
        EXPECT_NE(run.exitCode, 0) << api;
        EXPECT_NE((run.out + run.err).find("\"Probe Effect\" needs an OpenGL 4.1 core-profile context"),
                  std::string::npos)
            << api << ": " << run.out << run.err;
    }
}

}  // namespace
