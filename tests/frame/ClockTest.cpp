// The per-instance clock. Whether the demonstration clock is on is read from
// FX_DEMO_CLOCK once per process, so every case runs in a child process of
// this test binary with the variable set (or not) as the case needs.

#include "frame/ProbeEffect.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Renders frames into probe effects and checks the time, time step and frame count they report,
// with the demonstration clock on and off. The parent run only spawns: it starts this binary
// again, filtered to the same test, with the case's name and clock setting in the environment. The
// child finds that name, runs the case function on a fresh ClockRig and answers with its exit
// code. One process per case is needed because the first frame rendered fixes the choice of clock
// for the rest of the process.
extern char** environ;

namespace {

using frametest::FrameRig;
using frametest::ProbeEffect;

constexpr const char kCaseVariable[] = "TEV_CLOCK_CASE";
constexpr int kChildPassed = 42;

// Instances driven the way the entry point drives them.
struct ClockRig {
    // Declared first, so it is destroyed last, after the effects.
    FrameRig host;
    std::vector<std::unique_ptr<ProbeEffect>> instances;

    // Separate from create() so that a case can construct the effect earlier. The returned
    // reference stays valid as instances grows, since the vector holds pointers and not the
    // effects themselves.
    ProbeEffect& initialise(std::unique_ptr<ProbeEffect> effect)
    {
        const FFGLViewportStruct viewport{0, 0, 64, 36};
        EXPECT_EQ(effect->initGL(&viewport), FF_SUCCESS);
        instances.push_back(std::move(effect));
        return *instances.back();
    }
    ProbeEffect& create() { return initialise(std::make_unique<ProbeEffect>()); }

    void frame(ProbeEffect& effect, double hostTime)
    {
        effect.setTime(hostTime);
        frame(effect);
    }
    // Without setTime() the effect keeps the host time it had, or none if it never got one.
    void frame(ProbeEffect& effect)
    {
        host.bindOutput();
        const ProcessOpenGLStruct process = host.frameWithInput();
        EXPECT_EQ(effect.processOpenGL(&process), FF_SUCCESS);
    }

    ~ClockRig()
    {
        for (auto& effect : instances)
            effect->deInitGL();
    }
};

void normalClockCountsFromConstruction(ClockRig& rig)
{
    auto effect = std::make_unique<ProbeEffect>();
    // Sleeps between construction and initGL(), so a clock started at initGL() or at the first
    // frame would fall short of 0.19 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ProbeEffect& probe = rig.initialise(std::move(effect));
    rig.frame(probe, 4096.0 + 4.5);  // host time plays no part

    EXPECT_EQ(probe.getFrame(), 1);
    EXPECT_GE(probe.getTime(), 0.19f);
    EXPECT_LT(probe.getTime(), 60.0f);
    EXPECT_EQ(probe.getDeltaTime(), probe.getTime());

    const float first = probe.getTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Same host time as before, so a rise in getTime() can only come from real time.
    rig.frame(probe, 4096.0 + 4.5);
    EXPECT_GT(probe.getTime(), first);
    EXPECT_EQ(probe.getDeltaTime(), probe.getTime() - first);
}

void demoClockTakesHostTimeModulo4096(ClockRig& rig)
{
    ProbeEffect& probe = rig.create();
    rig.frame(probe, 4096.0 + 4.5);
    EXPECT_EQ(probe.getFrame(), 1);
    EXPECT_EQ(probe.getTime(), 4.5f);
    EXPECT_EQ(probe.getDeltaTime(), 0.25f);  // 4.5 s since 0, limited
}

void demoClockWrapsWithoutAStep(ClockRig& rig)
{
    ProbeEffect& probe = rig.create();
    rig.frame(probe, 4096.0 - 0.1);
    EXPECT_FLOAT_EQ(probe.getTime(), 4095.9f);
    rig.frame(probe, 4096.0 + 0.05);
    // The tolerance requires the modulo to be taken in double: floats near 4096 are about 0.0005
    // apart, so narrowing first would miss 0.05 by about 0.0002.
    EXPECT_NEAR(probe.getTime(), 0.05f, 1e-6f);
    EXPECT_EQ(probe.getDeltaTime(), 0.0f);
}

void demoClockStepIsLimited(ClockRig& rig)
{
    ProbeEffect& probe = rig.create();
    // Each step is the difference from the row before, held between 0 and 0.25: 10 s from the
    // initial 0, then 0.1 s, 2 s, and a step back. The 0.1 is worked out in floats so that the
    // exact comparison holds.
    const struct {
        double hostTime;
        float deltaTime;
    } steps[] = {{10.0, 0.25f}, {10.1, 10.1f - 10.0f}, {12.1, 0.25f}, {11.0, 0.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.hostTime);
        rig.frame(probe, step.hostTime);
        EXPECT_EQ(probe.getTime(), static_cast<float>(step.hostTime));
        EXPECT_EQ(probe.getDeltaTime(), step.deltaTime);
    }
    // A difference that is not a number counts as no step, also the one
    // after it.
    rig.frame(probe, std::nan(""));
    EXPECT_EQ(probe.getDeltaTime(), 0.0f);
    rig.frame(probe, 12.0);
    EXPECT_EQ(probe.getDeltaTime(), 0.0f);
    EXPECT_EQ(probe.getTime(), 12.0f);
}

void demoClockWithoutHostTime(ClockRig& rig)
{
    ProbeEffect& probe = rig.create();
    for (int frame = 1; frame <= 3; ++frame) {
        rig.frame(probe);
        EXPECT_EQ(probe.getFrame(), frame);
        EXPECT_EQ(probe.getTime(), 0.0f);
        EXPECT_EQ(probe.getDeltaTime(), 0.0f);
    }
}

void variableSetBeforeTheFirstFrameCounts(ClockRig& rig)
{
    // The rig exists by now but has rendered nothing, so the variable still counts. An empty value
    // turns the demonstration clock on just as "1" does.
    ASSERT_EQ(setenv("FX_DEMO_CLOCK", "", 1), 0);
    ProbeEffect& probe = rig.create();
    rig.frame(probe, 4096.0 + 4.5);
    EXPECT_EQ(probe.getTime(), 4.5f);
}

void settingTheVariableLaterChangesNothing(ClockRig& rig)
{
    rig.frame(rig.create(), 4096.0 + 100.0);
    ASSERT_EQ(setenv("FX_DEMO_CLOCK", "1", 1), 0);

    ProbeEffect& later = rig.create();
    rig.frame(later, 4096.0 + 100.0);
    // Host time modulo 4096 is 100 here, so a value under 50 shows that the demonstration clock
    // stayed off.
    EXPECT_LT(later.getTime(), 50.0f);  // seconds since construction
    EXPECT_GT(later.getTime(), 0.0f);
    EXPECT_EQ(later.getDeltaTime(), later.getTime());
}

void removingTheVariableLaterChangesNothing(ClockRig& rig)
{
    rig.frame(rig.create(), 5.0);
    ASSERT_EQ(unsetenv("FX_DEMO_CLOCK"), 0);

    ProbeEffect& later = rig.create();
    rig.frame(later, 4096.0 + 4.5);
    EXPECT_EQ(later.getTime(), 4.5f);
}

struct ClockCase {
    const char* name;
    const char* demoClock;  // the variable's value in the child; null: unset
    std::function<void(ClockRig&)> run;
};

void PrintTo(const ClockCase& value, std::ostream* os)
{
    *os << value.name;
}

class ClockTest : public ::testing::TestWithParam<ClockCase> {};

// Runs this very test again in a child process whose environment names the
// case, so the child executes it instead of spawning.
int runInChild(const ClockCase& clockCase)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // Drops inherited entries of both names, so the child sees only what the case sets. The
        // "=" in the prefix keeps longer names that merely start alike.
        if (variable.rfind("FX_DEMO_CLOCK=", 0) != 0 && variable.rfind(std::string(kCaseVariable) + "=", 0) != 0)
            variables.push_back(variable);
    }
    variables.push_back(std::string(kCaseVariable) + "=" + clockCase.name);
    if (clockCase.demoClock)
        variables.push_back(std::string("FX_DEMO_CLOCK=") + clockCase.demoClock);

    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete: a later push_back could move the
    // strings and leave them dangling.
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::vector<char*> argv = {program.data(), const_cast<char*>(filter.c_str()), nullptr};

    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    // A child killed by a signal has no exit code; -1 makes the caller's comparison with
    // kChildPassed fail.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_P(ClockTest, Case)
{
    const ClockCase& clockCase = GetParam();
    const char* childCase = std::getenv(kCaseVariable);
    if (!childCase) {
        EXPECT_EQ(runInChild(clockCase), kChildPassed) << "the child's output above tells what failed";
        return;
    }
    ASSERT_EQ(std::string(childCase), clockCase.name);
    {
        // The inner scope runs the rig's destructor, and so deInitGL(), before _Exit(), which runs
        // no destructors.
        ClockRig rig;
        clockCase.run(rig);
    }
    // Leave at once with an answer the parent cannot mistake for a run that
    // matched no test.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : kChildPassed);
}

// The name becomes part of the test name, the child's filter and the value of kCaseVariable, so it
// must be unique and a valid Google Test name.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockTest,
    ::testing::Values(ClockCase{"NormalClockCountsFromConstruction", nullptr, normalClockCountsFromConstruction},
                      ClockCase{"DemoClockTakesHostTimeModulo4096", "1", demoClockTakesHostTimeModulo4096},
                      ClockCase{"EmptyValueSelectsDemoClock", "", demoClockTakesHostTimeModulo4096},
                      ClockCase{"DemoClockWrapsWithoutAStep", "1", demoClockWrapsWithoutAStep},
                      ClockCase{"DemoClockStepIsLimited", "1", demoClockStepIsLimited},
                      ClockCase{"DemoClockWithoutHostTime", "1", demoClockWithoutHostTime},
                      ClockCase{"VariableSetBeforeTheFirstFrameCounts", nullptr,
                                variableSetBeforeTheFirstFrameCounts},
                      ClockCase{"SettingTheVariableLaterChangesNothing", nullptr,
                                settingTheVariableLaterChangesNothing},
                      ClockCase{"RemovingTheVariableLaterChangesNothing", "1",
                                removingTheVariableLaterChangesNothing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
