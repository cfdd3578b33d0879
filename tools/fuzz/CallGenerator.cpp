/*
 * Produces a random but repeatable stream of plug-in and host calls, one per next(). A phase sets
 * the mix of calls for a while, a weighted roll picks the kind, and the chosen method fills in a
 * Call with plausible or deliberately bad arguments. The generator runs nothing itself: it keeps a
 * model of the instances it expects to exist in `live`, with their context, size, time and frame
 * count, and later calls are aimed by that model. Whatever changes an instance must therefore
 * update the model too. Random choices draw from rng, so an added or removed draw changes what
 * follows for the same seed.
 */
#include "tools/fuzz/CallGenerator.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace fuzz {
namespace {

// One row of a table for pickSize(). The weight is a share relative to the other rows of the same
// table, not a percentage.
struct Size {
    uint32_t width, height;
    uint32_t weight;
};

// Viewports a host may well use, with the shapes that once broke sizing:
// zero, tiny, tall and wide. A frame costs in proportion to the field, which
// is 480 texels wide and as tall as the viewport's aspect asks (16 to 1920
// rows), so wide viewports are cheap and square or tall ones dear; the
// weights keep the dear ones to about a fifth of the instances.
constexpr Size kSaneViewports[] = {
    {4096, 16, 3}, {1280, 32, 3}, {960, 60, 3}, {2000, 100, 2}, {640, 40, 3},  // wide
    {64, 36, 3},   {320, 180, 2}, {640, 360, 1}, {7, 3, 1},                    // usual
    {1, 1, 1},     {0, 0, 1},     {180, 320, 1}, {64, 2200, 1}, {33, 500, 1}, {16, 4096, 1},  // square and tall
};

// Viewports beyond any context's limits: the plug-in must refuse them.
constexpr Size kAbsurdViewports[] = {
    {1, 70000, 1},       {70000, 1, 1},           {1, 4294967295u, 1}, {4294967295u, 1, 1},
    {4294967295u, 4294967295u, 1}, {100000, 100000, 1}, {1u << 31, 16, 1},
};

// Input pictures: tiny, odd, extremely wide, the usual.
constexpr Size kInputSizes[] = {
    {1, 1, 2}, {7, 3, 2}, {4096, 16, 1}, {64, 36, 3}, {320, 180, 2}, {16, 64, 1},
};

// Framebuffer sizes for the frames that do not match their instance's viewport. Each side lies
// between 1 and kLargestTarget, as frame() uses them without clamping.
constexpr Size kTargetSizes[] = {
    {1, 1, 1}, {7, 3, 1}, {64, 36, 2}, {320, 180, 1}, {4096, 16, 1},
};

// The host never sends a viewport it cannot render into itself: larger sides
// are only used for instantiate and resize.
constexpr uint32_t kLargestTarget = 4096;

// Picks a row in proportion to its weight by walking the table and subtracting weights from the
// roll. With kTargetSizes the total is 6: a roll of 3 passes the first two rows, is down to 1 and
// lands on 64 x 36, which rolls 2 and 3 both reach. At least one weight must be nonzero, or the
// modulo divides by zero.
template <size_t N>
const Size& pickSize(const Size (&table)[N], uint64_t roll)
{
    uint64_t total = 0;
    for (const Size& size : table)
        total += size.weight;
    roll %= total;
    for (const Size& size : table) {
        if (roll < size.weight)
            return size;
        roll -= size.weight;
    }
    return table[0];
}

// Tells whether the model should count on the plug-in accepting this size. Zero sides count as
// sane; each row of kAbsurdViewports has a side above the limit.
bool isSane(uint32_t width, uint32_t height)
{
    return width <= 16384 && height <= 16384;
}

// Makes a side usable for a real texture or framebuffer: 0 becomes 1, and 5000 becomes 4096.
uint32_t clampSide(uint32_t side)
{
    return std::clamp<uint32_t>(side, 1, kLargestTarget);
}

}  // namespace

CallGenerator::CallGenerator(uint64_t seed, PluginShape shapeIn) : rng(seed), shape(std::move(shapeIn)) {}

// Answers a number from 0 to bound - 1. A bound of 0 gives 0 without a draw, which avoids a
// division by zero.
uint64_t CallGenerator::below(uint64_t bound)
{
    return bound == 0 ? 0 : rng() % bound;
}

// unit() stays below 1, so a probability of 1 always holds and 0 never does. One draw is used
// whatever the outcome.
bool CallGenerator::chance(double probability)
{
    return unit() < probability;
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd. The
// result runs from 0 up to, but not including, 1.
double CallGenerator::unit()
{
    return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

// Starts a new phase when the old one has run out, then picks one call. Out of ten phases about
// four are Mixed, three Steady, two Churn and one Lifecycle, each 50 to 449 calls long.
Call CallGenerator::next()
{
    if (phaseCallsLeft == 0) {
        const uint64_t roll = below(10);
        phase = roll < 4 ? Phase::Mixed : roll < 7 ? Phase::Steady : roll < 9 ? Phase::Churn : Phase::Lifecycle;
        phaseCallsLeft = static_cast<uint32_t>(50 + below(400));
    }
    --phaseCallsLeft;

    // Without instances most calls would have nothing to act on, so a new one is likely. The other
    // 40 percent go on, so that calls without an instance are tried too.
    if (live.empty() && chance(0.6))
        return instantiate();

    // Weights per phase, per thousand calls. A frame costs the plug-in's
    // whole pipeline (a large share of a second on a software rasteriser)
    // while every other call costs microseconds, so frames are about one call
    // in a hundred, as with a host that polls every parameter's value and
    // display text between frames.
    struct Weights {
        uint32_t frame, time, parameter, resize, query, lifecycle, other;
    };
    // Each row adds up to 1000, so an entry reads as calls per thousand. The roll uses the actual
    // sum, so a changed row still works, but its entries then mean other shares.
    Weights w{};
    switch (phase) {
    case Phase::Mixed:
        w = {6, 60, 300, 3, 476, 5, 150};
        break;
    case Phase::Steady:
        w = {16, 100, 20, 2, 772, 0, 90};
        // With a lifecycle weight of 0 no instance is released during a steady phase, so its
        // instances live on through many frames.
        break;
    case Phase::Churn:
        w = {4, 30, 600, 8, 288, 10, 60};
        break;
    case Phase::Lifecycle:
        w = {8, 40, 150, 15, 457, 60, 270};
        break;
    }
    // The roll walks through the weights in order, losing each one it passes. In the Mixed phase
    // 370 becomes 364, 304, 4 and then 1, which is below the query weight of 476. The tests must
    // keep the order of the subtractions.
    uint64_t roll = below(w.frame + w.time + w.parameter + w.resize + w.query + w.lifecycle + w.other);
    if (roll < w.frame)
        return frame();
    roll -= w.frame;
    if (roll < w.time)
        return chance(0.85) ? setTime() : beatInfo();
    roll -= w.time;
    if (roll < w.parameter)
        return chance(0.95) ? setParameter() : setElementValue();
    roll -= w.parameter;
    if (roll < w.resize)
        return resize();
    roll -= w.resize;
    if (roll < w.query)
        return chance(0.6) ? parameterQuery() : descriptorQuery();
    roll -= w.query;
    if (roll < w.lifecycle)
        return lifecycleCall();
    const uint64_t other = below(100);
    if (other < 45)
        return otherInstanceCall();
    if (other < 80)
        return unknownCode();
    if (other < 97)
        return descriptorQuery();
    return hostAction();
}

// [SECTION] Instances

Call CallGenerator::instantiate()
{
    Call call;
    call.code = 18;
    call.context = static_cast<int32_t>(below(2));
    // Slot numbers only count up and are not reused after a release, so a number names one
    // instance for the whole run, including requests that are meant to be refused.
    call.slot = nextSlot++;
    bool sane = true;
    if (chance(0.01)) {
        call.nullInput = true;
        sane = false;
    } else {
        pickViewport(call.viewport, sane);
    }
    // Only a request with a sane size enters the model. One that is meant to fail stays out, so
    // that later calls are not aimed at an instance that should not exist.
    if (sane && live.size() < 6)
        live.push_back(SlotModel{call.slot, call.context, call.viewport[2], call.viewport[3], 0.0, 0});
    else if (sane)
        call.viewport[2] = 70000;  // a host at its own limit asks for too much
    return call;
}

// Releases a random live instance, or sends the call without one when none is live or in three
// cases out of a hundred. The instance leaves the model at once, so no later call names its slot.
Call CallGenerator::deinstantiate()
{
    if (live.empty() || chance(0.03)) {
        Call call;
        call.code = 19;
        return call;  // a null handle
    }
    const size_t which = below(live.size());
    Call call;
    call.code = 19;
    call.slot = live[which].slot;
    call.context = live[which].context;
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(which));
    return call;
}

// Of twenty rolls seven create, five release, four resize, three start or end the plug-in itself
// and one goes to the host. At six live instances a creation turns into a release, which keeps the
// number bounded.
Call CallGenerator::lifecycleCall()
{
    const uint64_t roll = below(20);
    if (roll < 7)
        return live.size() < 6 ? instantiate() : deinstantiate();
    if (roll < 12)
        return deinstantiate();
    if (roll < 16)
        return resize();
    if (roll < 19) {
        // The plug-in's own life: FF_INITIALISE_V2 or FF_DEINITIALISE, which
        // leaves live instances alone.
        Call call;
        call.code = chance(0.5) ? 34 : 2;
        call.context = static_cast<int32_t>(below(2));
        return call;
    }
    return hostAction();
}

// Reloads the library only while no instance is live, and recreates a context only while no live
// instance belongs to it, as either would pull the ground from under an instance. When the drawn
// context is busy, an unknown code is sent instead.
Call CallGenerator::hostAction()
{
    Call call;
    if (live.empty() && chance(0.3)) {
        call.code = kReloadLibrary;
        return call;
    }
    const int32_t context = static_cast<int32_t>(below(2));
    const bool busy = std::any_of(live.begin(), live.end(), [&](const SlotModel& s) { return s.context == context; });
    if (!busy) {
        call.code = kRecreateContext;
        call.context = context;
        return call;
    }
    return unknownCode();
}

// One pick in ten comes from the absurd table. The origin is usually 0 and sometimes up to 99 on
// either axis; `sane` judges the size alone, not the origin.
void CallGenerator::pickViewport(uint32_t viewport[4], bool& sane)
{
    const Size& size = chance(0.1) ? pickSize(kAbsurdViewports, rng()) : pickSize(kSaneViewports, rng());
    viewport[0] = chance(0.1) ? static_cast<uint32_t>(below(100)) : 0;
    viewport[1] = chance(0.1) ? static_cast<uint32_t>(below(100)) : 0;
    viewport[2] = size.width;
    viewport[3] = size.height;
    sane = isSane(size.width, size.height);
}

Call CallGenerator::resize()
{
    Call call = onSlot(23);
    if (chance(0.01)) {
        call.nullInput = true;
        return call;
    }
    bool sane = true;
    pickViewport(call.viewport, sane);
    // The model follows only a sane resize. After a 640 x 360 instance is asked for 70000 x 1,
    // later frames still use 640 x 360. The slot is null when the call names no live instance.
    if (SlotModel* slot = slotOf(call); slot && sane) {
        slot->width = call.viewport[2];
        slot->height = call.viewport[3];
    }
    return call;
}

// Starts a call on a random live instance, in the context that instance was created in. In about
// four cases out of a hundred, or with nothing live, the slot keeps its default and the context is
// random.
Call CallGenerator::onSlot(uint32_t code)
{
    Call call;
    call.code = code;
    call.context = static_cast<int32_t>(below(2));
    if (!live.empty() && !chance(0.04)) {
        const SlotModel& slot = live[below(live.size())];
        call.slot = slot.slot;
        call.context = slot.context;
    }
    return call;
}

// The pointer leads into `live`, so it must not be kept across a change to that vector. It is null
// for a call without a live instance.
CallGenerator::SlotModel* CallGenerator::slotOf(const Call& call)
{
    for (SlotModel& slot : live)
        if (slot.slot == call.slot)
            return &slot;
    return nullptr;
}

// [SECTION] Frames and time

InputSpec CallGenerator::pickInput(const SlotModel& slot)
{
    InputSpec input;
    if (chance(0.02)) {
        input.nullPointer = true;
        return input;
    }
    // About a third of the pictures match the instance's viewport, with sides held between 1 and
    // 1024: 4096 x 16 gives 1024 x 16, and 0 x 0 gives 1 x 1.
    if (chance(0.35)) {
        input.width = clampSide(std::min<uint32_t>(slot.width, 1024));
        input.height = clampSide(std::min<uint32_t>(slot.height, 1024));
    } else {
        const Size& size = pickSize(kInputSizes, rng());
        input.width = size.width;
        input.height = size.height;
    }
    input.hardwareWidth = input.width;
    input.hardwareHeight = input.height;
    if (chance(0.3)) {
        // Hardware sizes larger than the content: padding or a power of two.
        if (chance(0.5)) {
            // Rounding up to a power of two makes 320 x 180 into 512 x 256. The cap cannot push
            // the hardware size below the content, as no content side exceeds 4096.
            input.hardwareWidth = std::min<uint32_t>(kLargestTarget, std::bit_ceil(input.width));
            input.hardwareHeight = std::min<uint32_t>(kLargestTarget, std::bit_ceil(input.height));
        } else {
            input.hardwareWidth = std::min<uint32_t>(kLargestTarget, input.width + static_cast<uint32_t>(below(64)));
            input.hardwareHeight = std::min<uint32_t>(kLargestTarget, input.height + static_cast<uint32_t>(below(64)));
        }
    }
    const uint64_t picture = below(10);
    input.picture = picture < 5 ? Picture::Disc : picture < 7 ? Picture::Noise : picture < 8 ? Picture::Clear
                                                                                               : Picture::Ramp;
    return input;
}

// Builds a frame call from the model of its instance, or from a default model when the call names
// none. The frame number counts the frames generated for that instance from 0, including those
// with null arguments.
Call CallGenerator::frame()
{
    Call call = onSlot(17);
    SlotModel* slot = slotOf(call);
    const SlotModel fallback{};
    const SlotModel& model = slot ? *slot : fallback;
    if (slot)
        call.frameNumber = slot->frames++;

    call.nullInput = chance(0.01);
    const uint64_t count = below(100);
    // Three frames in a hundred have no input, 85 have one and 12 have two. With none, the first
    // input's description stays filled in; only the second is reset.
    call.inputCount = count < 3 ? 0 : count < 88 ? 1 : 2;
    call.nullInputList = chance(0.02);
    for (uint32_t i = 0; i < 2; ++i)
        call.inputs[i] = pickInput(model);
    if (call.inputCount < 2)
        call.inputs[1] = InputSpec{};

    if (chance(0.8)) {
        call.targetWidth = clampSide(model.width);
        call.targetHeight = clampSide(model.height);
    } else {
        const Size& size = pickSize(kTargetSizes, rng());
        call.targetWidth = size.width;
        call.targetHeight = size.height;
    }
    const uint64_t format = below(10);
    call.targetFormat = format < 7 ? TargetFormat::Rgba8 : format < 9 ? TargetFormat::Rgba16F : TargetFormat::Rgba32F;

    call.viewport[2] = call.targetWidth;
    call.viewport[3] = call.targetHeight;
    if (chance(0.1)) {
        // The host draws into part of its framebuffer.
        call.viewport[0] = static_cast<uint32_t>(below(call.targetWidth));
        // The origin lies inside the target and the size is at least 1 and ends at the edge at the
        // latest. In a target 64 wide an origin of 60 leaves a width of 1 to 4.
        call.viewport[1] = static_cast<uint32_t>(below(call.targetHeight));
        call.viewport[2] = 1 + static_cast<uint32_t>(below(call.targetWidth - call.viewport[0]));
        call.viewport[3] = 1 + static_cast<uint32_t>(below(call.targetHeight - call.viewport[1]));
    }
    return call;
}

// Moves an instance's clock, mostly by one sixtieth of a second, otherwise by uneven steps, jumps,
// steps back or extreme values. The time travels as raw bits, so NaN and the infinities are kept
// as they are.
Call CallGenerator::setTime()
{
    Call call = onSlot(20);
    if (chance(0.01)) {
        call.nullInput = true;
        return call;
    }
    SlotModel* slot = slotOf(call);
    const double now = slot ? slot->time : 0.0;
    double t = now + 1.0 / 60.0;
    const uint64_t roll = below(100);
    if (roll < 70)
        t = now + 1.0 / 60.0;
    else if (roll < 78)
        t = now + 1.0 / 240.0 + unit() * (1.0 / 15.0);
    else if (roll < 83)
        t = now - unit() * 2.0;  // backwards
    else if (roll < 86)
        t = now + 2.0 + unit() * 100.0;  // a jump
    else if (roll < 88)
        t = 4096.0 - unit() * 0.1;  // near the demonstration clock's wrap
    else if (roll < 90) {
        constexpr double kHuge[] = {1e6, 1e9, 1e12, 1e300, DBL_MAX, 9.2e18};
        t = kHuge[below(6)];
    } else if (roll < 93)
        t = std::numeric_limits<double>::quiet_NaN();
    else if (roll < 95)
        t = chance(0.5) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    else if (roll < 98)
        t = -unit() * 1e6;
    else
        t = 0.0;
    call.timeBits = std::bit_cast<uint64_t>(t);
    // Extreme times are sent but not remembered. Had the model kept 1e300, adding a sixtieth would
    // no longer change it and the clock would stand still for good. Smaller oddities, such as 1e6
    // or a negative time, do carry on.
    if (slot && std::isfinite(t) && std::fabs(t) < 1e7)
        slot->time = t;
    return call;
}

// Tempo and bar position are chosen independently, each from plausible or listed values in seven
// cases out of ten and from arbitrary bits in the rest. The list includes 1e-40, which a float can
// hold only as a denormal.
Call CallGenerator::beatInfo()
{
    Call call = onSlot(38);
    const float bpm[] = {120.0f, 128.0f, 0.0f, -120.0f, 1e9f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 1e-40f};
    call.bits = chance(0.7) ? std::bit_cast<uint32_t>(bpm[below(8)]) : anyFloatBits();
    call.bits2 = chance(0.7) ? std::bit_cast<uint32_t>(static_cast<float>(unit())) : anyFloatBits();
    return call;
}

// [SECTION] Parameters

uint32_t CallGenerator::parameterIndex()
{
    const uint32_t count = static_cast<uint32_t>(shape.parameters.size());
    if (count > 0 && chance(0.9))
        return static_cast<uint32_t>(below(count));
    // The first entries lie at and just past the end, where an off-by-one check would slip. The
    // last three are the largest signed value and two that turn negative when read as signed.
    const uint32_t outside[] = {count, count + 1, count + 100, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    return outside[below(6)];
}

// Answers the bits of a float picked to upset arithmetic and conversions. They stay an integer,
// because passing a signalling NaN such as 0x7FA00000 around as a float may alter it. The last
// quarter of the rolls takes arbitrary bits.
uint32_t CallGenerator::anyFloatBits()
{
    const uint64_t roll = below(100);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    if (roll < 15)
        return chance(0.5) ? std::bit_cast<uint32_t>(nan) : (chance(0.5) ? 0xFFC00000u : 0x7FA00000u);
    if (roll < 25)
        return std::bit_cast<uint32_t>(chance(0.5) ? inf : -inf);
    // The range starts at 1, because a mantissa of 0 would make this a zero instead of a denormal.
    if (roll < 40)  // denormals of either sign
        return (chance(0.5) ? 0x80000000u : 0u) | static_cast<uint32_t>(1 + below(0x7FFFFF));
    if (roll < 55) {
        // Some of these overflow integer conversions: 3e9 is past a signed 32-bit integer and
        // 9.3e18 past a signed 64-bit one.
        const float huge[] = {1e30f, -1e30f, FLT_MAX, -FLT_MAX, 1e9f, 3e9f, -1e9f, 9.3e18f};
        return std::bit_cast<uint32_t>(huge[below(8)]);
    }
    if (roll < 70)
        return std::bit_cast<uint32_t>(static_cast<float>(-unit() * 1000.0));
    if (roll < 75)
        return chance(0.5) ? 0x80000000u : 0u;
    return static_cast<uint32_t>(rng());
}

// Picks a value that suits the parameter's own range in most cases. An index outside the list, and
// one call in five otherwise, gets arbitrary bits instead.
uint32_t CallGenerator::floatBitsFor(uint32_t index)
{
    if (index >= shape.parameters.size() || chance(0.2))
        return anyFloatBits();
    const ParameterShape& p = shape.parameters[index];
    // A range that is not finite or runs backwards is replaced by 0 to 1 as a whole, so the span
    // below is never negative.
    const bool usable = std::isfinite(p.min) && std::isfinite(p.max) && p.min <= p.max;
    const double lo = usable ? p.min : 0.0, hi = usable ? p.max : 1.0, span = hi - lo;
    // Of a hundred values 55 lie in the range, 20 are whole numbers, 10 sit on an end and 15 are
    // meant to fall outside. For a range of 0 to 3 the whole numbers run from -1 to 4, one beyond
    // either end. For 0 to 1 the outside values reach down to -6 and up to 7.
    const uint64_t roll = below(100);
    double value;
    if (roll < 55)
        value = lo + unit() * span;
    else if (roll < 75)
        value = std::floor(lo - 1.0 + unit() * (span + 3.0));  // whole numbers: options, routes, materials
    else if (roll < 85)
        value = chance(0.5) ? lo : hi;
    else
        value = chance(0.5) ? lo - unit() * (span + 1.0) * 3.0 : hi + unit() * (span + 1.0) * 3.0;
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

// Sends text or a float according to the parameter's shape. An index outside the list has no
// shape, so one in ten of those is sent as text.
Call CallGenerator::setParameter()
{
    Call call = onSlot(8);
    call.index = parameterIndex();
    const bool text = call.index < shape.parameters.size() ? shape.parameters[call.index].isText() : chance(0.1);
    if (text) {
        call.textInput = true;
        const uint64_t roll = below(10);
        // Two in ten lengths are -1, two are 0, four are below 64 and two may reach 199999, so
        // that empty, short and very long texts all occur.
        call.textLength = roll < 2 ? -1 : roll < 4 ? 0 : roll < 8 ? static_cast<int32_t>(below(64))
                                                                    : static_cast<int32_t>(below(200000));
    } else {
        call.bits = floatBitsFor(call.index);
    }
    return call;
}

// Unlike setParameter(), this ignores the parameter's range and takes arbitrary bits. The element
// is 0 to 7 or the largest unsigned value.
Call CallGenerator::setElementValue()
{
    Call call = onSlot(37);
    call.index = parameterIndex();
    call.element = chance(0.7) ? static_cast<uint32_t>(below(8)) : 0xFFFFFFFFu;
    call.bits = anyFloatBits();
    return call;
}

Call CallGenerator::parameterQuery()
{
    // Repeated entries act as weights: code 9 comes up three times in 13 and code 7 twice.
    const uint32_t codes[] = {9, 9, 9, 7, 7, 51, 50, 46, 45, 31, 35, 36, 16};
    Call call = onSlot(codes[below(sizeof codes / sizeof codes[0])]);
    call.index = parameterIndex();
    switch (call.code) {
    case 16:
        // For this code the index does not name a parameter, so the one drawn above is replaced by
        // a small number or the largest one.
        call.index = chance(0.7) ? static_cast<uint32_t>(below(3)) : 0xFFFFFFFFu;
        break;
    case 35:
    case 36:
        call.element = chance(0.8) ? static_cast<uint32_t>(below(12)) : 0xFFFFFFFFu;
        call.nullInput = chance(0.02);
        break;
    case 46:
        call.nullArray = chance(0.4);
        call.size = static_cast<uint32_t>(below(30));
        call.nullInput = chance(0.02);
        break;
    case 50:
    case 51: {
        // Buffer sizes from nothing at all to ample, so that both truncation and a complete answer
        // can occur.
        const uint32_t sizes[] = {0, 1, 4, 16, 64, 512};
        call.size = sizes[below(6)];
        call.nullInput = chance(0.05);
        break;
    }
    default:
        break;
    }
    if (chance(0.05))
        call.slot = -1;  // optional-instance codes fall back to the plug-in's own records
    return call;
}

// Sends queries without an instance: the slot keeps its default and only a context is chosen. Code
// 10 gets an index of its own, 0 to 19 or the largest value, instead of a parameter index.
Call CallGenerator::descriptorQuery()
{
    const uint32_t codes[] = {0, 13, 4, 5, 6, 10, 15, 31, 32, 33, 35, 36, 41, 43, 44, 45, 47, 48, 50, 42};
    Call call;
    call.code = codes[below(sizeof codes / sizeof codes[0])];
    call.context = static_cast<int32_t>(below(2));
    call.index = call.code == 10 ? (chance(0.8) ? static_cast<uint32_t>(below(20)) : 0xFFFFFFFFu) : parameterIndex();
    call.element = chance(0.8) ? static_cast<uint32_t>(below(6)) : 0xFFFFFFFFu;
    call.size = 64;
    call.nullInput = chance(0.03);
    return call;
}

Call CallGenerator::otherInstanceCall()
{
    const uint32_t codes[] = {21, 22, 39, 40, 49, 16, 46};
    Call call = onSlot(codes[below(sizeof codes / sizeof codes[0])]);
    switch (call.code) {
    case 39:
        // One length in five is -1. Of the others nine in ten are below 40, and the rest may reach
        // 99999.
        call.textLength = chance(0.2) ? -1 : static_cast<int32_t>(below(chance(0.1) ? 100000 : 40));
        call.nullInput = chance(0.02);
        break;
    case 40:
        call.index = static_cast<uint32_t>(rng());
        break;
    case 49:
        call.index = chance(0.5) ? 16u : static_cast<uint32_t>(below(40));
        break;
    case 16:
        call.index = static_cast<uint32_t>(below(4));
        break;
    case 46:
        call.nullArray = chance(0.5);
        call.size = static_cast<uint32_t>(below(4));
        break;
    default:
        break;
    }
    return call;
}

Call CallGenerator::unknownCode()
{
    // The generator's other methods send none of these codes, so a code that gains a method of its
    // own should leave this list.
    const uint32_t codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 52, 53, 60, 100, 255, 0x7FFFFFFFu, 0xFFFFFFFFu};
    // The 0 is only a placeholder, overwritten on the next line.
    Call call = chance(0.5) ? onSlot(0) : Call{};
    call.code = codes[below(sizeof codes / sizeof codes[0])];
    call.index = static_cast<uint32_t>(rng());  // a raw input the plug-in must not read
    call.nullInput = chance(0.5);
    // Covers both ways to end up without an instance: the plain Call above, and onSlot() finding
    // or choosing none.
    if (call.slot < 0)
        call.context = static_cast<int32_t>(below(2));
    return call;
}

}  // namespace fuzz
