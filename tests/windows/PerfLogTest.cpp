// The performance log through the real documents-folder lookup: the DLL asks
// the shell for the user's Documents folder, finds the marker file "perf_on"
// there (or is switched on by FX_PERF and takes that folder as the first
// candidate) and appends its lines to Documents\TevFX\perf.log. The first line
// comes five seconds after the log was switched on, so each case renders small
// frames in a child process until the line is there. scripts/test-windows
// gives the Wine prefix a Documents folder of its own.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "ScenarioPlayer.h"
#include "WindowsChildProcess.h"
#include "support/PluginHarness.h"

namespace {

namespace fs = std::filesystem;
using namespace windows_test;

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr char kNowhere[] = "C:\\tev-no-such-folder";
// Comfortably past the first five-second window and the three-second
// switch check, however slow the machine.
constexpr auto kLongestWait = std::chrono::seconds(40);

fs::path documentsFolder()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

// The TevFX folder in Documents, made for the test when it is missing and
// then removed again with what the test put there.
class PerfFolder {
public:
    PerfFolder() : folder(documentsFolder() / "TevFX")
    {
        std::error_code error;
        made = fs::create_directory(folder, error);
    }
    ~PerfFolder()
    {
        std::error_code ignored;
        fs::remove(log(), ignored);
        fs::remove(marker(), ignored);
        if (made)
            fs::remove(folder, ignored);
    }
    PerfFolder(const PerfFolder&) = delete;
    PerfFolder& operator=(const PerfFolder&) = delete;

    bool ready() const { return fs::is_directory(folder); }
    fs::path log() const { return folder / "perf.log"; }
    fs::path marker() const { return folder / "perf_on"; }

    const fs::path folder;

private:
    bool made = false;
};

// The child's side: renders frames until the log has a line or time runs out.
void renderUntilTheLogHasALine(const fs::path& log)
{
    render_scenarios::Scenario scenario{"perf", kWidth, kHeight, 0, {}};
    testing_support::HostFixture host(kWidth, kHeight);
    render_scenarios::ScenarioPlayer player(host, scenario);
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    int frame = 0;
    std::error_code error;
    while (!(fs::exists(log, error) && fs::file_size(log, error) > 0) && std::chrono::steady_clock::now() < deadline) {
        player.frame(frame % 30);
        ++frame;
        Sleep(20);
    }
    player.finish();
}

void expectOneWellFormedLine(const fs::path& log)
{
    std::ifstream in(log, std::ios::binary);
    ASSERT_TRUE(in) << "no log at " << log.string();
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << log.string() << " is empty";
    // Appended in binary: no carriage return before the line end.
    EXPECT_EQ(line.find('\r'), std::string::npos);
    static const std::regex format(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Tev Lumeridge {8}64x36 {4}scale 100%  +\d+\.\d fps  )"
        R"(gpu +-?\d+\.\d\d ms \(max +\d+\.\d\d\)  cpu +\d+\.\d\d ms \(max +\d+\.\d\d\))");
    EXPECT_TRUE(std::regex_match(line, format)) << line;
}

struct PerfCase {
    const char* name;
    bool marker;                        // a "perf_on" file in Documents\TevFX
    std::optional<std::string> fxPerf;  // FX_PERF in the child's environment
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PerfCase& c, std::ostream* out)
{
    *out << c.name;
}

class PerfLog : public ::testing::TestWithParam<PerfCase> {};

TEST_P(PerfLog, LinesGoToTheDocumentsFolder)
{
    const PerfCase& c = GetParam();
    PerfFolder folder;
    if (inChild()) {
        renderUntilTheLogHasALine(folder.log());
        finishChild();
    }
    ASSERT_FALSE(documentsFolder().empty()) << "the shell names no Documents folder";
    ASSERT_TRUE(folder.ready()) << "cannot make " << folder.folder.string();
    ASSERT_FALSE(fs::exists(folder.log())) << folder.log().string() << " is there before the test";
    if (c.marker)
        std::ofstream(folder.marker()).put('\n');

    // The other candidate folders point where nothing is, so only the
    // shell's answer can lead the plug-in to the marker or make Documents
    // the first candidate. (Wine, like Windows, answers the Documents folder
    // from the user's profile, not from these variables.)
    ASSERT_EQ(runCurrentTestInChild({{"FX_PERF", c.fxPerf},
                                     {"OneDrive", std::nullopt},
                                     {"USERPROFILE", std::string(kNowhere)},
                                     {"PUBLIC", std::string(kNowhere)}}),
              kChildPassed);
    expectOneWellFormedLine(folder.log());
}

INSTANTIATE_TEST_SUITE_P(Switches, PerfLog,
                         ::testing::Values(PerfCase{"MarkerFile", true, std::nullopt},
                                           PerfCase{"FxPerfWithoutMarker", false, std::string("1")}),
                         [](const ::testing::TestParamInfo<PerfCase>& info) { return std::string(info.param.name); });

}  // namespace
