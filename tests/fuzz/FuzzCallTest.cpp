// The fuzzer's call lists without a plug-in: every generated call prints and
// reads back as itself, malformed lines are refused, and a seed always gives
// the same sequence.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "tools/fuzz/CallGenerator.h"
#include "tools/fuzz/FuzzCall.h"

namespace {

using namespace fuzz;

PluginShape twoParameters()
{
    PluginShape shape;
    shape.parameters.push_back(ParameterShape{10, 1, 0.5f, 0.0f, 1.0f});
    shape.parameters.push_back(ParameterShape{11, 3, 0.0f, 0.0f, 2.0f});
    return shape;
}

TEST(FuzzCall, EveryGeneratedCallReadsBackAsItself)
{
    // The fixed seed makes a failure at some call come back at the same call on the next run.
    CallGenerator generator(7, twoParameters());
    for (int i = 0; i < 20000; ++i) {
        const Call call = generator.next();
        const std::string line = formatCall(call);
        Call back;
        std::string error;
        ASSERT_TRUE(parseCall(line, back, error)) << line << ": " << error;
        ASSERT_TRUE(back == call) << line << "\nreads back as\n" << formatCall(back);
    }
}

TEST(FuzzCall, MalformedLinesAreRefused)
{
    // Some lines have no usable call code, others a valid start with a bad field. A viewport takes
    // four numbers, for example, so both three and five are refused.
    for (const char* line : {"", "frame", "17 FF_PROCESS_OPENGL inputs=99", "8 slot=x", "18 vp=1,2,3",
                             "17 in0=7x3:disc", "17 target=4x4:rgb9", "20 time=-1", "23 vp=1,2,3,4,5"}) {
        Call call;
        std::string error;
        EXPECT_FALSE(parseCall(line, call, error)) << line;
        // A refusal must also give its reason, since the round-trip test above prints this text
        // when it fails.
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(FuzzCall, ASeedAlwaysGivesTheSameCalls)
{
    CallGenerator a(42, twoParameters()), b(42, twoParameters()), c(43, twoParameters());
    int differing = 0;
    for (int i = 0; i < 2000; ++i) {
        const Call fromA = a.next();
        // b advances inside the assertion, which evaluates its argument once, so the three
        // generators stay in step and calls at the same position are compared.
        ASSERT_TRUE(fromA == b.next()) << "call " << i;
        differing += !(fromA == c.next());
    }
    // Two seeds may yield equal calls at some positions by chance, so more than half of the 2000
    // have to differ, not all of them.
    EXPECT_GT(differing, 1000);
}

// The generator reaches what a host can do: every kind of frame input and
// target, absurd viewports and non-finite values.
TEST(FuzzCall, SequencesCoverTheHostsRepertoire)
{
    // Each flag is only ever set, never cleared, so one matching call anywhere in the sequence is
    // enough. With a fixed seed the outcome is the same on every run.
    CallGenerator generator(1, twoParameters());
    bool nullHandle = false, noInput = false, twoInputs = false, nullTexture = false, paddedTexture = false,
         floatTarget = false, absurdViewport = false, nanValue = false, backwardsOrNaNTime = false,
         unknownCode = false;
    double lastTime = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const Call call = generator.next();
        // A negative slot stands for a call made without a valid instance, counted here only for
        // frame calls (code 17).
        nullHandle |= call.slot < 0 && call.code == 17;
        if (call.code == 17) {
            noInput |= call.inputCount == 0;
            twoInputs |= call.inputCount == 2;
            nullTexture |= call.inputs[0].nullPointer;
            paddedTexture |= call.inputs[0].hardwareWidth > call.inputs[0].width;
            floatTarget |= call.targetFormat != TargetFormat::Rgba8;
        }
        absurdViewport |= (call.code == 18 || call.code == 23) && call.viewport[3] > 16384;
        // The parameter value is held as raw bits, so it has to be turned back into a float before
        // it can be tested for NaN.
        nanValue |= call.code == 8 && std::isnan(std::bit_cast<float>(call.bits));
        if (call.code == 20) {
            const double t = std::bit_cast<double>(call.timeBits);
            // Comparing with NaN is always false, so a step back right after a NaN time goes
            // unseen. This costs nothing, as the NaN itself has already set the flag. The start
            // value of 0 makes a negative first time count as backwards.
            backwardsOrNaNTime |= std::isnan(t) || t < lastTime;
            lastTime = t;
        }
        // The upper bound keeps kReloadLibrary itself from passing as an unknown code.
        unknownCode |= call.code >= 52 && call.code < kReloadLibrary;
    }
    EXPECT_TRUE(nullHandle && noInput && twoInputs && nullTexture && paddedTexture && floatTarget);
    EXPECT_TRUE(absurdViewport && nanValue && backwardsOrNaNTime && unknownCode);
}

}  // namespace
