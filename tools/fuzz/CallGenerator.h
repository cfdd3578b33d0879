#pragma once
// Seeded sequences of calls a host could make. The generator keeps a model of
// the instances it expects to be live (per slot: context, viewport, host time)
// so that most calls go to live instances with plausible sequences, and mixes
// in everything a careless or unusual host might send: null handles, unknown
// codes, indices out of range, NaN, infinities, denormals, huge and negative
// values, null and long texts, frames without or with null inputs, odd
// texture and target sizes, viewports that change every few frames and host
// time that jumps, runs backwards or is not a number.
//
// The sequence depends on the seed and the plug-in's parameter table only,
// never on the plug-in's answers, so a seed always gives the same calls.

#include <cstdint>
#include <random>
#include <vector>

#include "tools/fuzz/FuzzCall.h"
#include "tools/fuzz/PluginShape.h"

namespace fuzz {

class CallGenerator {
public:
    CallGenerator(uint64_t seed, PluginShape shape);

    Call next();

private:
    struct SlotModel {
        int32_t slot = 0;
        int32_t context = 0;
        uint32_t width = 0, height = 0;
        double time = 0.0;
        uint32_t frames = 0;
    };

    // A phase weights the kinds of calls for a stretch of the sequence: long
    // steady runs of frames let temporal state build up, churn phases change
    // everything at once.
    enum class Phase { Mixed, Steady, Churn, Lifecycle };

    uint64_t below(uint64_t bound);
    bool chance(double probability);
    double unit();

    Call instantiate();
    Call deinstantiate();
    Call frame();
    Call setTime();
    Call setParameter();
    Call setElementValue();
    Call beatInfo();
    Call resize();
    Call parameterQuery();
    Call descriptorQuery();
    Call otherInstanceCall();
    Call lifecycleCall();
    Call unknownCode();
    Call hostAction();

    Call onSlot(uint32_t code);                 // a live slot mostly, a null handle sometimes
    SlotModel* slotOf(const Call& call);
    uint32_t parameterIndex();
    uint32_t floatBitsFor(uint32_t index);
    uint32_t anyFloatBits();
    void pickViewport(uint32_t viewport[4], bool& sane);
    InputSpec pickInput(const SlotModel& slot);

    std::mt19937_64 rng;
    PluginShape shape;
    std::vector<SlotModel> live;
    int32_t nextSlot = 0;
    Phase phase = Phase::Mixed;
    uint32_t phaseCallsLeft = 0;
};

}  // namespace fuzz
