#pragma once
// Runs the current test again in a child process with a changed environment
// (the two sides of such a test: support/ChildRun.h).

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildRun.h"

extern char** environ;

namespace stages_test {

using testing_support::finishChild;
using testing_support::inChild;
using testing_support::kChildPassed;
using testing_support::kChildVariable;

struct ChildSetup {
    // Variables to set (with a value) or to remove (without one).
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string stdoutPath;  // empty: shared with the parent
    std::string stderrPath;  // empty: shared with the parent
};

// Starts this binary filtered to the running test and waits for it. Answers
// its exit code, or -1 when it could not run or did not exit normally.
inline int runCurrentTestInChild(const ChildSetup& setup)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    const auto named = [](const std::string& entry, const std::string& name) {
        return entry.compare(0, name.size() + 1, name + "=") == 0;
    };
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        bool replaced = named(variable, kChildVariable);
        for (const auto& change : setup.environment)
            replaced = replaced || named(variable, change.first);
        if (!replaced)
            variables.push_back(variable);
    }
    variables.push_back(std::string(kChildVariable) + "=1");
    for (const auto& change : setup.environment)
        if (change.second)
            variables.push_back(change.first + "=" + *change.second);

    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::vector<char*> argv = {program.data(), const_cast<char*>(filter.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!setup.stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A fresh folder under the system's temporary folder, removed with its
// content at the end of the scope.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tev-stages-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        root = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path(const std::string& relative = {}) const
    {
        return relative.empty() ? root : root / relative;
    }

private:
    std::filesystem::path root;
};

inline std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace stages_test
