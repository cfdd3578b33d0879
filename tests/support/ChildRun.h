#pragma once
// The two sides of a test that runs itself again in a child process with a
// changed environment, for settings the plug-in reads once per process (at
// load or on first use). The test body asks inChild() which side it is: the
// parent prepares and checks, the child does the work and ends with
// finishChild(). Starting the child differs per system: see
// tests/stages/ChildProcess.h and tests/windows/WindowsChildProcess.h.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

// Set in the child's environment.
inline constexpr const char kChildVariable[] = "TEV_TEST_CHILD";
// An exit code that a crash or a run matching no test cannot produce.
inline constexpr int kChildPassed = 42;

inline bool inChild()
{
    return std::getenv(kChildVariable) != nullptr;
}

// Ends the child with an answer the parent cannot mistake.
[[noreturn]] inline void finishChild()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : kChildPassed);
}

}  // namespace testing_support
