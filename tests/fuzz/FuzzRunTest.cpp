// Whole tevfuzz runs against the fixture effect: the clean build passes
// thousands of calls without a finding, and each deliberate fault is found,
// reported with its seed, shrunk to a short call list, and that list replays
// the same finding.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzCall.h"

namespace {

namespace fs = std::filesystem;

// A folder for one test's findings, removed however the test ends.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tevfuzz-test-XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs the string's own
        // writable buffer. If it fails, the constructor throws and the destructor does not run,
        // with no folder to remove.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, which matters
        // because an exception leaving a destructor would end the process.
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

struct FuzzRun {
    // Stays -1 if the command could not be started, and is also -1 if it did not exit normally, so
    // it matches neither expected status, 0 or 1.
    int status = -1;
    std::string output;
};

// Runs the tool through the shell and collects its standard output and error together. The
// arguments are not quoted, so the paths in them must hold no spaces or shell characters.
FuzzRun tevfuzz(const std::string& arguments)
{
    FuzzRun run;
    const std::string command = std::string(TEVFUZZ_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // The pipe is read to its end before pclose, as closing it early would lose output and could
    // stop the tool while it is still writing.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Number 0 is the clean build, and 1 to 4 are the builds with a deliberate fault.
std::string fixture(int fault)
{
    return std::string(FUZZ_FIXTURE_FOLDER) + "/fuzz_fixture_" + std::to_string(fault) + ".so";
}

// The shrunk call list a run wrote (not the full one, not a try).
fs::path shrunkList(const fs::path& folder)
{
    // Directory order is unspecified, so the name alone decides: x.calls would be taken,
    // x-full.calls and x-try.calls passed over. An empty path means that no list was found.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".calls" && name.find("-full") == std::string::npos &&
            name.find("-try") == std::string::npos)
            return entry.path();
    }
    return {};
}

TEST(FuzzRuns, TheCleanFixturePassesWithoutFindings)
{
    ScratchFolder out;
    const FuzzRun run = tevfuzz("--plugin " + fixture(0) + " --seed 3 --calls 6000 --session-calls 2000 --seconds 300 --out " +
                            out.path.string());
    // The tool exits with 0 when it found nothing and with 1 on a finding. The text checks below
    // also make sure that all 6000 calls were made.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("6000 calls"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("no findings"), std::string::npos) << run.output;
}

struct Fault {
    int number;
    const char* kind;
};

void PrintTo(const Fault& f, std::ostream* out)
{
    *out << f.kind;
}

class FaultyFixture : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyFixture, IsFoundShrunkAndReplayed)
{
    const Fault fault = GetParam();
    ScratchFolder out;
    const FuzzRun run = tevfuzz("--plugin " + fixture(fault.number) + " --seed 11 --seconds 300 --minimize-seconds 240 --out " +
                            out.path.string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("FINDING in session seed"), std::string::npos) << run.output;
    // With the colon the kind is matched as a report label, so a mere mention of the word
    // elsewhere in the output is less likely to pass.
    EXPECT_NE(run.output.find(std::string(fault.kind) + ":"), std::string::npos) << run.output;

    const fs::path shrunk = shrunkList(out.path);
    ASSERT_FALSE(shrunk.empty()) << run.output;
    const std::vector<fuzz::Call> calls = fuzz::loadCalls(shrunk.string());
    EXPECT_GE(calls.size(), 1u);
    // The upper bound is what shows that shrinking worked: a list of five calls would already
    // fail.
    EXPECT_LE(calls.size(), 4u) << run.output;

    // The replay writes to a folder of its own, while the first one must stay alive because the
    // list being replayed lies in it.
    ScratchFolder again;
    const FuzzRun replay =
        tevfuzz("--plugin " + fixture(fault.number) + " --replay " + shrunk.string() + " --out " + again.path.string());
    EXPECT_EQ(replay.status, 1) << replay.output;
    EXPECT_NE(replay.output.find("FINDING in the replay"), std::string::npos) << replay.output;
    EXPECT_NE(replay.output.find(std::string(fault.kind) + ":"), std::string::npos) << replay.output;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyFixture,
                         ::testing::Values(Fault{1, "pixels"}, Fault{2, "crash"}, Fault{3, "leak"},
                                           Fault{4, "gl-state"}),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             // Test names may not contain a hyphen, so "gl-state" becomes
                             // "gl_state".
                             std::string name = info.param.kind;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
