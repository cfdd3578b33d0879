#pragma once
// Helpers for the tests of the GStreamer elements: running a pipeline in the
// test process and collecting its frames, running GStreamer's command-line
// tools as a user would, temporary folders that always go away, and reading
// the markers of the probe fixture.
//
// ctest gives every test the environment of a headless GStreamer GL setup
// (EGL device platform, Mesa's software device), a registry of its own and
// the search paths of the built plug-in and fixtures (see CMakeLists.txt).

#include "../support/ShellText.h"

#include <gst/app/gstappsink.h>
#include <gst/gl/gl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace gst_testing {

namespace fs = std::filesystem;

inline void ensureGstreamer() {
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
}

// A folder under the system's temporary folder, removed with everything in
// it when the object goes, whatever the test's outcome.
class TempFolder {
public:
    explicit TempFolder(const std::string& purpose) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("gstffgl-" + purpose + "-" + std::to_string(getpid()) + "-" + (info ? info->name() : "x"));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// One frame as GStreamer holds it: RGBA, rows top-down. A buffer whose caps
// have no size (audio) keeps its bytes as they are in `rgba`.
struct Frame {
    int width = 0;
    int height = 0;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    std::vector<uint8_t> rgba;

    const uint8_t* pixel(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

struct PipelineRun {
    std::vector<Frame> frames;
    std::string error;        // the first error message on the bus, empty when none
    std::string errorDetail;  // its debug text
    std::string errorSource;  // the name of the element that posted it
    bool finished = false;    // reached end of stream
};

struct PipelineOptions {
    // Called with the pipeline before it starts.
    std::function<void(GstElement* pipeline)> setup;
    // Called in the streaming thread for each buffer that reaches the sink
    // pad of the element named `watchedElement`, before the element has it.
    std::string watchedElement = "fx";
    std::function<void(GstElement* watched, int bufferIndex)> onBuffer;
    // The GstContexts given to elements that ask for one (an application's GL
    // display), by context type. Without a GL display here the elements get
    // the process's own (see runPipeline).
    std::map<std::string, GstContext*> contexts;
    // When set, the run starts with a flushing seek to this stream time.
    GstClockTime seekTo = GST_CLOCK_TIME_NONE;
    std::chrono::seconds timeout{120};
};

namespace detail {

inline GstFlowReturn collectSample(GstAppSink* sink, gpointer data) {
    auto* run = static_cast<std::pair<std::mutex, std::vector<Frame>>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr)
        return GST_FLOW_EOS;
    Frame frame;
    const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(caps, "width", &frame.width);
    gst_structure_get_int(caps, "height", &frame.height);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    frame.pts = GST_BUFFER_PTS(buffer);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (frame.width <= 0 || frame.height <= 0) {
            frame.rgba.assign(map.data, map.data + map.size);
        } else {
            const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
            const size_t stride = map.size / static_cast<size_t>(frame.height);
            for (int y = 0; y < frame.height; ++y)
                frame.rgba.insert(frame.rgba.end(), map.data + stride * y, map.data + stride * y + rowBytes);
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    std::lock_guard<std::mutex> lock(run->first);
    run->second.push_back(std::move(frame));
    return GST_FLOW_OK;
}

struct BufferWatch {
    GstElement* element;
    std::function<void(GstElement*, int)> callback;
    int count = 0;
};

inline GstPadProbeReturn watchBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto* watch = static_cast<BufferWatch*>(data);
    watch->callback(watch->element, watch->count++);
    return GST_PAD_PROBE_OK;
}

inline GstBusSyncReply answerContext(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_NEED_CONTEXT)
        return GST_BUS_PASS;
    const auto* contexts = static_cast<const std::map<std::string, GstContext*>*>(data);
    const gchar* type = nullptr;
    if (gst_message_parse_context_type(message, &type)) {
        const auto found = contexts->find(type);
        if (found != contexts->end())
            gst_element_set_context(GST_ELEMENT(GST_MESSAGE_SRC(message)), found->second);
    }
    return GST_BUS_PASS;
}

// One GL display for every pipeline of the process that brings none of its
// own, never released: EGL hands every display object the same EGLDisplay,
// so a pipeline's display that goes away terminates it under the next
// pipeline's ("Failed to choose EGLConfig: EGL_NOT_INITIALIZED", or a crash).
inline GstContext* processDisplayContext() {
    static GstContext* const context = [] {
        GstContext* made = gst_context_new(GST_GL_DISPLAY_CONTEXT_TYPE, TRUE);
        GstGLDisplay* display = gst_gl_display_new();
        gst_context_set_gl_display(made, display);
        gst_object_unref(display);  // the context holds it
        return made;
    }();
    return context;
}

}  // namespace detail

// Runs a gst-launch style description to its end. Frames reaching an
// appsink named "sink" are collected (set caps on it, e.g. RGBA). The first
// error stops the run; the pipeline is always brought to NULL.
inline PipelineRun runPipeline(const std::string& description, const PipelineOptions& options = {}) {
    ensureGstreamer();
    PipelineRun run;
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    if (parseError != nullptr) {
        run.error = std::string("cannot build the pipeline: ") + parseError->message;
        g_clear_error(&parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        return run;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    std::map<std::string, GstContext*> contexts = options.contexts;
    contexts.emplace(GST_GL_DISPLAY_CONTEXT_TYPE, detail::processDisplayContext());
    gst_bus_set_sync_handler(bus, detail::answerContext, &contexts, nullptr);

    std::pair<std::mutex, std::vector<Frame>> collected;
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink")) {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = detail::collectSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &collected, nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_object_unref(sink);
    }
    detail::BufferWatch watch{nullptr, options.onBuffer};
    if (options.onBuffer) {
        watch.element = gst_bin_get_by_name(GST_BIN(pipeline), options.watchedElement.c_str());
        EXPECT_NE(watch.element, nullptr) << "no element named " << options.watchedElement;
        if (watch.element) {
            GstPad* pad = gst_element_get_static_pad(watch.element, "sink");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, detail::watchBuffer, &watch, nullptr);
            gst_object_unref(pad);
        }
    }
    if (options.setup)
        options.setup(pipeline);

    if (GST_CLOCK_TIME_IS_VALID(options.seekTo)) {
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, options.seekTo);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(std::chrono::nanoseconds(options.timeout).count()),
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) {
        run.error = "timed out";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        run.error = error ? error->message : "unknown error";
        run.errorDetail = debug ? debug : "";
        run.errorSource = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
        g_clear_error(&error);
        g_free(debug);
    } else {
        run.finished = true;
    }
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (watch.element)
        gst_object_unref(watch.element);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    std::lock_guard<std::mutex> lock(collected.first);
    run.frames = std::move(collected.second);
    return run;
}

struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using testing_support::fileText;
using testing_support::shellQuoted;

// Runs a program with extra environment assignments ("NAME=value", or
// "-NAME" to remove one) and collects its exit code and output.
inline CommandRun runCommand(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {}) {
    TempFolder output("command");
    std::vector<std::string> words = {"env"};
    for (const std::string& assignment : environment) {
        if (assignment.front() == '-') {
            words.push_back("-u");
            words.push_back(shellQuoted(assignment.substr(1)));
        } else {
            words.push_back(shellQuoted(assignment));
        }
    }
    for (const std::string& argument : arguments)
        words.push_back(shellQuoted(argument));
    words.push_back(std::string(">").append(shellQuoted(output / "out")));
    words.push_back(std::string("2>").append(shellQuoted(output / "err")));
    words.push_back("</dev/null");
    std::string command;
    for (const std::string& word : words)
        command.append(word).append(" ");
    const int status = std::system(command.c_str());
    CommandRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = fileText(output / "out");
    run.err = fileText(output / "err");
    return run;
}

// The four marker pixels of the probe fixture, from the top row of a frame:
// each the three whole numbers the fixture encoded (see ProbeEffect.cpp).
using Marker = std::array<int, 3>;
inline std::array<Marker, 4> probeMarkers(const Frame& frame) {
    std::array<Marker, 4> markers{};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            markers[static_cast<size_t>(x)][static_cast<size_t>(c)] = frame.pixel(x, 0)[c];
    return markers;
}

}  // namespace gst_testing
