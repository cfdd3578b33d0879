#pragma once
// What tevhost's end-to-end tests share: a fresh folder per test (removed
// afterwards, also when the test fails), running the built tool there as a
// user would (waiting for it, or in the background to signal it), reading
// pictures back, and small media files made by ffmpeg.

#include "../support/ShellText.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tevhost_test {

namespace fs = std::filesystem;

inline const std::string kTevhost = TEVHOST_PATH;
inline const std::string kPlugin = TEV_PLUGIN_PATH;
inline const std::string kFixture = FIXTURE_EFFECT_PATH;
inline const std::string kRefusing = FIXTURE_REFUSING_PATH;
inline const std::string kNoEntry = FIXTURE_NO_ENTRY_PATH;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* pixel(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// The file's bytes as text.
using testing_support::fileText;
// A PNG (or any picture stb reads) as RGBA; a test failure when unreadable.
Picture loadPicture(const fs::path& path);
// Some pixels are visible and they are not all of one colour.
bool hasContent(const Picture& picture);
bool haveFfmpeg();

class TevhostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs tevhost in the test's folder and waits; environment assignments
    // go first. FX_DEMO_CLOCK is removed unless the test sets it.
    RunResult tevhost(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
    // Starts tevhost in the background; its output goes to stdout.txt and
    // stderr.txt in the test's folder. Answers the process id.
    pid_t startTevhost(const std::vector<std::string>& arguments);
    // Waits for a background tevhost; answers its exit code (-1 if killed).
    RunResult waitFor(pid_t pid);

    // The exit code of a finished run and what it printed.
    RunResult collect(int status);
    // Runs a shell command in the test's folder; answers its standard output.
    // A failure of the command fails the test.
    std::string shell(const std::string& command);
    // Runs ffmpeg with these arguments in the test's folder (quiet, -y).
    void ffmpeg(const std::string& arguments);
    // One ffprobe entry ("stream=r_frame_rate") of the first stream of a kind
    // ("v" or "a"), or "" when there is no such stream.
    std::string probe(const std::string& file, const std::string& streams, const std::string& entry);
    // Decodes frame `frame` (0-based) of a video into a picture with alpha.
    Picture videoFrame(const std::string& file, int frame, bool libvpx = false);

    // A still picture with a soft opaque disc on transparency, straight alpha.
    fs::path makeStill(const std::string& name, int width, int height, unsigned char red, unsigned char green,
                       unsigned char blue);
    // Numbered frames in a folder, in order.
    std::vector<fs::path> framesIn(const fs::path& folder);
    // No unfinished output is left beside the outputs.
    void expectNoPartialFiles();
    // A failure: the exit code, one line on stderr that says what.
    void expectError(const RunResult& run, const std::string& phrase, int exitCode = -1);

    fs::path directory;
};

}  // namespace tevhost_test
