#pragma once
// Runs the current test again in a child process with a changed environment
// (the two sides of such a test: support/ChildRun.h), the Windows counterpart
// of tests/stages/ChildProcess.h.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WindowsTestSupport.h"
#include "support/ChildRun.h"

namespace windows_test {

using testing_support::finishChild;
using testing_support::inChild;
using testing_support::kChildPassed;
using testing_support::kChildVariable;

// Sets (with a value) or removes (without one) environment variables of this
// process for the scope, for both the C runtime and the process environment
// that a child inherits, and puts the old values back at the end.
class EnvironmentScope {
public:
    using Change = std::pair<std::string, std::optional<std::string>>;

    explicit EnvironmentScope(const std::vector<Change>& changes)
    {
        for (const Change& change : changes) {
            const char* old = std::getenv(change.first.c_str());
            saved.emplace_back(change.first, old ? std::optional<std::string>(old) : std::nullopt);
            apply(change);
        }
    }
    ~EnvironmentScope()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            apply(*it);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    // An empty value removes the variable.
    static void apply(const Change& change)
    {
        _putenv_s(change.first.c_str(), change.second ? change.second->c_str() : "");
    }

    std::vector<Change> saved;
};

// Starts this program filtered to the running test, with the changes and the
// child marker in its environment, and waits for it. Answers its exit code,
// or -1 when it could not be started.
inline int runCurrentTestInChild(const std::vector<EnvironmentScope::Change>& changes)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<EnvironmentScope::Change> all = changes;
    all.emplace_back(kChildVariable, "1");
    EnvironmentScope environment(all);

    const std::wstring program = programPath().wstring();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    std::wstring commandLine = L"\"" + program + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::fflush(stdout);
    std::fflush(stderr);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(exitCode) : -1;
}

}  // namespace windows_test
