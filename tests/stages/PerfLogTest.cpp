// The performance log. The switches, the candidate folders and the documents
// folder are process-wide, so every case runs in a child process with its own
// environment and a temporary folder tree standing in for the user's folders.
// The child replaces the log's steady clock, so twenty seconds of windows
// take a few milliseconds.

#include "ChildProcess.h"
#include "StageProbe.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "framework/PerfLog.h"

namespace {

using namespace stages_test;
namespace fs = std::filesystem;

// The test hook takes a plain function pointer, so the pretended time lives in a namespace
// variable that the drivers move by hand.
double fakeNow = 0.0;
double fakeClock()
{
    return fakeNow;
}

constexpr double kStart = 1000.0;
constexpr double kFrameStep = 0.5;
constexpr double kCpuStep = 1.0 / 256.0;  // 3.90625 ms, exact in binary
// Frames 10, 20, 30 and 40 each close a window of 5 s, so the last frame is needed: with 40 frames
// the fourth line would be missing.
constexpr int kFrames = 41;               // kStart .. kStart + 20 s: four windows

enum class Driver {
    Direct,           // beginPerfFrame / endPerfFrame with 1920 x 1080 at 75 %
    SwappedPairs,     // the same, every timestamp pair handed back end first
    ThroughPipeline,  // whole frames of the probe at 64 x 36
};

struct PerfCase {
    // A pointer is enough because the cases pass string literals, which outlive every copy of the
    // case.
    const char* name = "";
    // No value and an empty value are different cases: only the first means that the switch is
    // off.
    std::optional<std::string> fxPerf;
    // Folders of the tree, relative to its root; variables naming them.
    std::vector<std::string> folders;
    std::vector<std::string> markers;  // "perf_on" files
    // Relative to the tree's root like the folders; the parent turns them into full paths.
    std::optional<std::string> home, oneDrive, userProfile, publicFolder;
    // Needs `home` as well, because the parent dereferences it to place the file.
    std::optional<std::string> userDirs;  // content of HOME/.config/user-dirs.dirs
    // No value means that no perf.log may turn up anywhere in the tree.
    std::optional<std::string> expectedLog;  // the only perf.log in the tree
    std::optional<std::string> mustNotExist;  // a folder the log must not create
    int expectedLines = 0;
    double removeMarkersAt = -1.0;  // seconds into the run; negative: never
    Driver driver = Driver::Direct;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PerfCase& c, std::ostream* out)
{
    *out << c.name;
}

// [SECTION] Child side

void removeMarkers(const fs::path& root, const PerfCase& c)
{
    // Called again on every frame after the removal time; fs::remove just returns false for a file
    // that is already gone.
    for (const std::string& marker : c.markers)
        fs::remove(root / marker);
}

void driveDirectly(const fs::path& root, const PerfCase& c)
{
    // No history, pre-pass or state stage, and no initGL: this driver calls only the performance
    // methods, which need just the current context.
    StageProbe probe({0, false, false});
    // Some GPU work inside each measured frame.
    hostkit::HostFramebuffer work;
    work.create(256, 256);
    for (int k = 0; k < kFrames; ++k) {
        const double t = kStart + kFrameStep * k;
        // Tested before the frame begins. With 5.75 and steps of 0.5 s, frame 11 (5.5 s) keeps the
        // markers and frame 12 (6.0 s) removes them before beginPerfFrame looks at the clock.
        if (c.removeMarkersAt >= 0.0 && t - kStart >= c.removeMarkersAt)
            removeMarkers(root, c);
        fakeNow = t;
        probe.beginPerfFrame();
        // Slot and state are read between begin and end, so the swap below finds the pair of this
        // frame even if endPerfFrame moves on to another slot.
        const int slot = probe.perfSlot;
        const bool measured = probe.perfActive && !probe.perfPending[slot];
        work.clear(0.25f, 0.5f, 0.75f, 1.0f);
        fakeNow = t + kCpuStep;
        probe.endPerfFrame(1920, 1080, 0.75f);
        // A slot owns two neighbouring queries, start then end. Both have been issued by now, so
        // exchanging their names makes the later timestamp read as the start, without touching any
        // GL result.
        if (measured && c.driver == Driver::SwappedPairs)
            std::swap(probe.perfQueries[2 * slot], probe.perfQueries[2 * slot + 1]);
        glFinish();  // every pair is available at the next frame
    }
    // Decided from the case, not from the disk, so a run whose marker was removed halfway is not
    // held to this: it did create queries.
    if (!c.fxPerf && c.markers.empty()) {
        EXPECT_FALSE(probe.perfQueriesCreated) << "a query was generated with the log off";
        for (GLuint query : probe.perfQueries)
            EXPECT_EQ(query, 0u);
    }
    probe.deletePerfQueries();
    work.release();
}

void driveThroughPipeline(const PerfCase&)
{
    ProbeRig rig(64, 36, {0, false, false});
    // A failed ASSERT leaves only this function. runChild still restores the clock, and
    // finishChild turns the recorded failure into exit code 1.
    ASSERT_TRUE(rig.initialise());
    rig.setInputColour(10, 20, 30);
    for (int k = 0; k < kFrames; ++k) {
        // The clock stands still within a frame, which makes the CPU time exactly zero. The host
        // time passed to frame() is separate and plays no part in the windows.
        fakeNow = kStart + kFrameStep * k;
        ASSERT_EQ(rig.frame(k * 0.1), FF_SUCCESS);
    }
}

void runChild(const PerfCase& c)
{
    const char* root = std::getenv("TEV_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    // Where the log goes when there is no candidate folder at all.
    ASSERT_EQ(chdir(root), 0);
    sharedContext();
    fx::setMonotonicClockForTesting(&fakeClock);
    if (c.driver == Driver::ThroughPipeline)
        driveThroughPipeline(c);
    else
        driveDirectly(root, c);
    fx::setMonotonicClockForTesting(nullptr);
}

// [SECTION] Parent side

std::vector<fs::path> logsIn(const fs::path& root)
{
    std::vector<fs::path> logs;
    // The whole tree is searched, not just the expected folder, so a log written to a wrong place
    // is found too.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "perf.log")
            logs.push_back(entry.path());
    return logs;
}

// A time stamp of the local clock, written moments ago.
void expectRecentLocalTime(const std::string& stamp)
{
    std::tm local{};
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &local), nullptr) << stamp;
    // strptime leaves this field alone, and the zero from above would mean standard time. With -1
    // mktime works out daylight saving itself; otherwise a summer stamp would be an hour off and
    // fail the age check.
    local.tm_isdst = -1;
    const double age = std::difftime(std::time(nullptr), std::mktime(&local));
    // The stamp comes from the real clock, not the fake one. The wide upper bound leaves room for
    // a slow child.
    EXPECT_GE(age, -2.0) << stamp;
    EXPECT_LE(age, 300.0) << stamp;
}

void expectLines(const std::vector<std::string>& lines, Driver driver)
{
    // Fixed columns: name padded to 16, width right and height left in 5.
    const std::string size = driver == Driver::ThroughPipeline ? "   64x36    scale 100%" : " 1920x1080  scale  75%";
    // The CPU step of 3.90625 ms prints as 3.91, and since every frame takes the same time, mean
    // and maximum agree.
    const std::string cpu = driver == Driver::ThroughPipeline ? "cpu  0.00 ms \\(max  0.00\\)"
                                                              : "cpu  3\\.91 ms \\(max  3\\.91\\)";
    // Groups: 1 time stamp, 2 frame rate, 3 mean GPU time, 4 maximum GPU time. The fixed group
    // widths also check that the columns stay aligned.
    const std::regex format("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  Tev Lumeridge     " + size +
                            "  (.{5}) fps  gpu (.{6}) ms \\(max (.{6})\\)  " + cpu + "$");
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i) + ": " + lines[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format));
        expectRecentLocalTime(m[1]);
        // 11 frames over 5.004 s in the first window (2.198 fps); 10 frames
        // over 5 s in every later one.
        EXPECT_EQ(m[2].str(), i == 0 ? "  2.2" : "  2.0");
        const std::string gpu = m[3], gpuMax = m[4];
        if (driver == Driver::SwappedPairs) {
            // With every pair dropped there is no sample: the mean shows -1.00 and the maximum
            // stays at zero.
            EXPECT_EQ(gpu, " -1.00") << "pairs with end before start must not count";
            EXPECT_EQ(gpuMax, "  0.00");
        } else {
            // The pattern has no minus sign, so the -1.00 of a window without samples fails here.
            ASSERT_TRUE(std::regex_match(gpu, std::regex(" *\\d+\\.\\d\\d"))) << "timestamps were read back";
            EXPECT_LE(std::stod(gpu), std::stod(gpuMax));
        }
    }
}

class PerfLogTest : public ::testing::TestWithParam<PerfCase> {};

TEST_P(PerfLogTest, Case)
{
    const PerfCase& c = GetParam();
    // finishChild does not return, so the child never reaches the parent's part, where it would
    // build a second tree and start another child.
    if (inChild()) {
        runChild(c);
        finishChild();
    }

    TempFolder tree;
    for (const std::string& folder : c.folders)
        fs::create_directories(tree.path(folder));
    // Opening the stream creates the empty file but no folder, so a marker's folder must also be
    // listed in `folders`.
    for (const std::string& marker : c.markers)
        std::ofstream(tree.path(marker)) << "";
    if (c.userDirs) {
        fs::create_directories(tree.path(*c.home) / ".config");
        std::ofstream(tree.path(*c.home) / ".config" / "user-dirs.dirs") << *c.userDirs;
    }

    const auto inTree = [&](const std::optional<std::string>& relative) -> std::optional<std::string> {
        if (!relative)
            return std::nullopt;
        return tree.path(*relative).string();
    };
    ChildSetup setup;
    // Every folder variable is listed, the absent ones as nullopt, because the log's place must
    // depend on the case and not on the HOME of whoever runs the tests.
    setup.environment = {{"FX_PERF", c.fxPerf},
                         {"HOME", inTree(c.home)},
                         {"OneDrive", inTree(c.oneDrive)},
                         {"USERPROFILE", inTree(c.userProfile)},
                         {"PUBLIC", inTree(c.publicFolder)},
                         {"TEV_TEST_ROOT", tree.path().string()}};
    ASSERT_EQ(runCurrentTestInChild(setup), kChildPassed) << "the child's output above tells what failed";

    if (c.mustNotExist) {
        EXPECT_FALSE(fs::exists(tree.path(*c.mustNotExist))) << *c.mustNotExist;
    }
    const std::vector<fs::path> logs = logsIn(tree.path());
    if (!c.expectedLog) {
        EXPECT_TRUE(logs.empty()) << "unexpected " << (logs.empty() ? "" : logs.front().string());
        return;
    }
    // Must stop here on a mismatch, as front() needs an element.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.front(), tree.path(*c.expectedLog));
    const std::vector<std::string> lines = readLines(logs.front());
    EXPECT_EQ(static_cast<int>(lines.size()), c.expectedLines);
    expectLines(lines, c.driver);
}

PerfCase named(const char* name)
{
    PerfCase c;
    c.name = name;
    return c;
}

std::vector<PerfCase> perfCases()
{
    const std::string docs = "home/Documents/TevFX";
    std::vector<PerfCase> cases;
    {
        PerfCase c = named("NoSwitchNoMarkerNoFileNoQuery");
        // The folder exists, so a missing log can only be due to the missing switch.
        c.folders = {docs};
        c.home = "home";
        cases.push_back(c);
    }
    {
        PerfCase c = named("SwitchLogsToTheDocumentsFolder");
        c.fxPerf = "1";
        // Both folders exist and neither has a marker, so the result shows that HOME is searched
        // before OneDrive.
        c.folders = {docs, "od/Documents/TevFX"};
        c.home = "home";
        c.oneDrive = "od";
        c.expectedLog = docs + "/perf.log";
        c.expectedLines = 4;
        cases.push_back(c);
    }
    {
        PerfCase c = named("AnEmptySwitchValueCounts");
        c.fxPerf = "";
        c.folders = {docs};
        c.home = "home";
        c.expectedLog = docs + "/perf.log";
        c.expectedLines = 4;
        cases.push_back(c);
    }
    {
        PerfCase c = named("MarkerInTheOneDriveCandidateOnly");
        c.folders = {docs, "od/Documents/TevFX"};
        // The marker both switches the log on and picks its folder, although the HOME folder comes
        // earlier in the search.
        c.markers = {"od/Documents/TevFX/perf_on"};
        c.home = "home";
        c.oneDrive = "od";
        c.expectedLog = "od/Documents/TevFX/perf.log";
        c.expectedLines = 4;
        cases.push_back(c);
    }
    {
        PerfCase c = named("MarkerFolderWinsOverTheFirstCandidate");
        c.fxPerf = "1";
        c.folders = {docs, "od/Documents/TevFX", "up/Documents/TevFX", "pub/Documents/TevFX"};
        // Two markers compete: the USERPROFILE folder wins because it is searched before the
        // PUBLIC one.
        c.markers = {"up/Documents/TevFX/perf_on", "pub/Documents/TevFX/perf_on"};
        c.home = "home";
        c.oneDrive = "od";
        c.userProfile = "up";
        c.publicFolder = "pub";
        c.expectedLog = "up/Documents/TevFX/perf.log";
        c.expectedLines = 4;
        cases.push_back(c);
    }
    {
        PerfCase c = named("UserDirsNameTheDocumentsFolder");
        // If user-dirs.dirs were ignored, the marker in Papers would go unseen and the log would
        // land in the PUBLIC folder.
        c.folders = {docs, "home/Papers/TevFX", "pub/Documents/TevFX"};
        c.markers = {"home/Papers/TevFX/perf_on", "pub/Documents/TevFX/perf_on"};
        c.home = "home";
        c.publicFolder = "pub";
        c.userDirs = "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
        c.expectedLog = "home/Papers/TevFX/perf.log";
        c.expectedLines = 4;
        cases.push_back(c);
    }
    {
        PerfCase c = named("NoCandidateLogsToTheWorkingFolder");
        c.fxPerf = "1";
        // Directly in the root, which runChild made the working folder.
        c.expectedLog = "perf.log";
        c.expectedLines = 4;
        cases.push_back(c);
    }
    {
        PerfCase c = named("AMissingFolderIsNeverCreated");
        c.fxPerf = "1";
        // HOME exists but its Documents folder does not. No log is expected anywhere, so the
        // working folder does not step in when a candidate is named but missing.
        c.folders = {"home"};
        c.home = "home";
        c.mustNotExist = "home/Documents";
        cases.push_back(c);
    }
    {
        // The marker goes 5.75 s in; the check at 6 s switches the log off
        // before the second window ends.
        PerfCase c = named("RemovingTheMarkerStopsTheLog");
        c.folders = {docs};
        c.markers = {docs + "/perf_on"};
        c.home = "home";
        c.expectedLog = docs + "/perf.log";
        c.expectedLines = 1;
        c.removeMarkersAt = 5.75;
        cases.push_back(c);
    }
    {
        PerfCase c = named("PairsWithEndBeforeStartAreDropped");
        c.fxPerf = "1";
        c.folders = {docs};
        c.home = "home";
        c.expectedLog = docs + "/perf.log";
        c.expectedLines = 4;
        c.driver = Driver::SwappedPairs;
        cases.push_back(c);
    }
    {
        PerfCase c = named("PipelineFramesAreLogged");
        c.fxPerf = "1";
        c.folders = {docs};
        c.home = "home";
        c.expectedLog = docs + "/perf.log";
        c.expectedLines = 4;
        c.driver = Driver::ThroughPipeline;
        cases.push_back(c);
    }
    return cases;
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(PerfLog, PerfLogTest, ::testing::ValuesIn(perfCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] Candidate folders

TEST(PerfLogFolders, CandidatesInSearchOrderEachEndingWithASeparator)
{
    if (inChild()) {
        const std::vector<std::string> expected = {
            "/nowhere/home/Documents/TevFX/",
            "/nowhere/od/Documents/TevFX/",
            "/nowhere/up/Documents/TevFX/",
            "/nowhere/pub/Documents/TevFX/",
        };
        // None of these folders exists, so the list is built from the variables alone, without
        // checking the disk.
        EXPECT_EQ(fx::candidatePerfFolders(), expected);
        finishChild();
    }
    ChildSetup setup;
    setup.environment = {{"HOME", "/nowhere/home"},
                         {"OneDrive", "/nowhere/od"},
                         {"USERPROFILE", "/nowhere/up"},
                         {"PUBLIC", "/nowhere/pub"}};
    EXPECT_EQ(runCurrentTestInChild(setup), kChildPassed) << "the child's output above tells what failed";
}

}  // namespace
