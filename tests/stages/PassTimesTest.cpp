// The pass-time line. "FX_PASS_TIMES" is read once, when the library is
// loaded, so every case runs in a child process; the child's standard error
// goes to a file that the parent reads.

#include "ChildProcess.h"
#include "StageProbe.h"
#include "framework/PassTimes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace stages_test;

enum class LaterChange { None, Set, Remove };

struct PassCase {
    const char* name;
    std::optional<std::string> value;  // FX_PASS_TIMES at start; none: unset
    LaterChange later;                 // what the child does to it once loaded
    int instances;                     // instances taking turns, one frame each
    int frames;                        // frames over all instances
    std::vector<int> linesAfter;       // frame counts after which a line is due
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PassCase& c, std::ostream* out)
{
    *out << c.name;
}

// The child writes this after each frame, so the parent can see where the
// pass-time lines fall.
constexpr const char kFrameMark[] = "frame done ";

void runChild(const PassCase& c)
{
    if (c.later == LaterChange::Set)
        setenv("FX_PASS_TIMES", "1", 1);
    if (c.later == LaterChange::Remove)
        unsetenv("FX_PASS_TIMES");

    // Every stage runs: history, pre-pass, state, and the reduced-size route
    // with its blit.
    std::vector<std::unique_ptr<ProbeRig>> rigs;
    for (int i = 0; i < c.instances; ++i) {
        rigs.push_back(std::make_unique<ProbeRig>(64, 36, ProbeOptions{2, true, true}));
        ASSERT_TRUE(rigs.back()->initialise());
        rigs.back()->probe->setParam("Render_Scale", 2.0f);
        rigs.back()->setInputColour(50, 100, 150);
    }
    for (int frame = 1; frame <= c.frames; ++frame) {
        ProbeRig& rig = *rigs[frame % c.instances];
        ASSERT_EQ(rig.frame(frame * 0.05), FF_SUCCESS);
        std::fprintf(stderr, "%s%d\n", kFrameMark, frame);
    }
}

class PassTimesTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassTimesTest, Case)
{
    const PassCase& c = GetParam();
    if (inChild()) {
        runChild(c);
        finishChild();
    }

    TempFolder folder;
    ChildSetup setup;
    setup.environment = {{"FX_PASS_TIMES", c.value}};
    setup.stdoutPath = folder.path("stdout.txt").string();
    setup.stderrPath = folder.path("stderr.txt").string();
    const int exitCode = runCurrentTestInChild(setup);
    const std::string childOut = readText(setup.stdoutPath);
    const std::string childErr = readText(setup.stderrPath);
    ASSERT_EQ(exitCode, kChildPassed) << childOut << childErr;

    EXPECT_EQ(childOut.find("passes ms"), std::string::npos) << "the line belongs on standard error";

    const std::regex passLine("passes ms: stab (\\d+\\.\\d{3}) fields (\\d+\\.\\d{3}) hist (\\d+\\.\\d{3}) "
                              "pre (\\d+\\.\\d{3}) state (\\d+\\.\\d{3}) main (\\d+\\.\\d{3}) "
                              "blit (\\d+\\.\\d{3}) debris (\\d+\\.\\d{3})");
    std::vector<int> linesAfter;
    int framesDone = 0;
    for (const std::string& line : readLines(setup.stderrPath)) {
        if (line.rfind(kFrameMark, 0) == 0) {
            framesDone = std::stoi(line.substr(sizeof(kFrameMark) - 1));
            continue;
        }
        if (line.find("passes") == std::string::npos)
            continue;  // whatever else the GL driver says
        std::smatch values;
        ASSERT_TRUE(std::regex_match(line, values, passLine)) << line;
        linesAfter.push_back(framesDone + 1);  // written at the end of the next frame
        double total = 0.0;
        for (size_t i = 1; i < values.size(); ++i)
            total += std::stod(values[i]);
        EXPECT_GT(total, 0.0) << "GPU times were read back: " << line;
    }
    EXPECT_EQ(linesAfter, c.linesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    PassTimes, PassTimesTest,
    ::testing::Values(PassCase{"OneLineEvery30Frames", "1", LaterChange::None, 1, 61, {30, 60}},
                      PassCase{"AnEmptyValueCounts", "", LaterChange::None, 1, 30, {30}},
                      PassCase{"UnsetWritesNothing", std::nullopt, LaterChange::None, 1, 30, {}},
                      PassCase{"SettingItAfterLoadChangesNothing", std::nullopt, LaterChange::Set, 1, 30, {}},
                      PassCase{"RemovingItAfterLoadChangesNothing", "1", LaterChange::Remove, 1, 30, {30}},
                      PassCase{"InstancesShareTheCount", "1", LaterChange::None, 2, 31, {30}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// [SECTION] Queries per GL context

namespace {

// One instance of the probe in its own host framebuffer, in whatever context
// is current when it is made.
struct ContextHost {
    stages_test::StageProbe probe{stages_test::ProbeOptions{0, false, false}};
    hostkit::HostFramebuffer target;
    hostkit::Texture input;

    ContextHost()
    {
        const FFGLViewportStruct viewport{0, 0, 32, 1};
        EXPECT_EQ(probe.initGL(&viewport), FF_SUCCESS);
        target.create(32, 18);
        hostkit::Image picture(32, 18);
        std::fill(picture.pixels.begin(), picture.pixels.end(), uint8_t{200});
        input.allocate(32, 18);
        input.upload(picture);
    }
    void release()
    {
        probe.deInitGL();
        input.release();
        target.release();
    }
    // One frame; answers the first GL error it left, or GL_NO_ERROR.
    GLenum frame(double time)
    {
        target.bind();
        glViewport(0, 0, 32, 18);
        probe.setTime(time);
        const hostkit::ffgl::FFGLTextureStruct host = input.ffglTexture();
        FFGLTextureStruct texture{host.Width, host.Height, host.HardwareWidth, host.HardwareHeight, host.Handle};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct process{1, list, target.framebuffer()};
        EXPECT_EQ(probe.processOpenGL(&process), FF_SUCCESS);
        GLenum first = glGetError();
        while (glGetError() != GL_NO_ERROR) {
        }
        return first;
    }
};

// Two contexts take turns, one frame each, the way two host windows would.
// Timer queries are forced (llvmpipe alone would time with the wall clock),
// since only they are objects of one context.
void runTwoContexts()
{
    fx::setPassTimesSoftwareForTesting(false);
    hostkit::GLContext first, second;
    first.makeCurrent();
    ASSERT_TRUE(platform::startGLLoader());
    auto a = std::make_unique<ContextHost>();
    auto a2 = std::make_unique<ContextHost>();
    second.makeCurrent();
    auto b = std::make_unique<ContextHost>();

    for (int frame = 1; frame <= 30; ++frame) {
        first.makeCurrent();
        ASSERT_EQ(a->frame(frame * 0.05), static_cast<GLenum>(GL_NO_ERROR)) << "first context, frame " << frame;
        ASSERT_EQ(a2->frame(frame * 0.05), static_cast<GLenum>(GL_NO_ERROR)) << "first context, frame " << frame;
        second.makeCurrent();
        ASSERT_EQ(b->frame(frame * 0.05), static_cast<GLenum>(GL_NO_ERROR)) << "second context, frame " << frame;
    }
    // One record per context, shared by the instances of that context.
    EXPECT_EQ(fx::passTimeRecordCount(), 2u);
    b->release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(fx::passTimeRecordCount(), 1u);
    first.makeCurrent();
    a->release();
    EXPECT_EQ(fx::passTimeRecordCount(), 1u) << "the first context still has an instance";
    a2->release();
    EXPECT_EQ(fx::passTimeRecordCount(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

TEST(PassTimesContexts, EachContextTimesWithQueriesOfItsOwn)
{
    if (inChild()) {
        runTwoContexts();
        finishChild();
    }
    TempFolder folder;
    ChildSetup setup;
    setup.environment = {{"FX_PASS_TIMES", std::string("1")}};
    setup.stdoutPath = folder.path("stdout.txt").string();
    setup.stderrPath = folder.path("stderr.txt").string();
    const int exitCode = runCurrentTestInChild(setup);
    ASSERT_EQ(exitCode, kChildPassed) << readText(setup.stdoutPath) << readText(setup.stderrPath);
    int lines = 0;
    for (const std::string& line : readLines(setup.stderrPath))
        lines += line.rfind("passes ms: ", 0) == 0;
    EXPECT_EQ(lines, 3) << "90 frames over three instances";
}
