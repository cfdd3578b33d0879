/*
 * Loads a plug-in, runs a sequence of calls against it as its host, and judges each answer and its
 * side effects. run() skips calls whose slot does not fit, makes the right GL context current,
 * sends the call through invoke() or runFrame(), and compares the answer with checkAnswer()'s
 * rules. Expected values come from the parameter table read at load and from the value bits
 * mirrored per live instance. GL errors are checked after each plugMain call it sends, GL state
 * after those that may touch GL, and pixels after successful frames. finish() must run last, since
 * its leak check presumes that no instance is left.
 */
#include "tools/fuzz/FuzzHost.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "hostkit/Image.h"
#include "tools/fuzz/GLObjectCensus.h"
#include "tools/fuzz/GLStateSnapshot.h"
#include "tools/fuzz/PixelCheck.h"

namespace fuzz {

namespace ffgl = hostkit::ffgl;

namespace {

constexpr uint64_t kFail = ffgl::kFail;
constexpr uint64_t kSuccess = ffgl::kSuccess;

// [SECTION] Host-side pictures

uint32_t hash(uint32_t x)
{
    // Each step is reversible modulo 2^32, so different inputs give different outputs, and nothing
    // but the input matters, which makes noise repeat exactly in a replay. Zero maps to zero, so
    // the noise pixel at (0, 0) of frame 0 is fully transparent.
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Straight-alpha pictures; the texture upload premultiplies them.
hostkit::Image makePicture(const InputSpec& input, uint32_t frameNumber)
{
    hostkit::Image image(static_cast<int>(input.width), static_cast<int>(input.height));
    const float w = static_cast<float>(input.width), h = static_cast<float>(input.height);
    // The centre stays within 0.2..0.8 across and 0.3..0.7 down. Frame 0 puts it at (0.5, 0.7).
    const float cx = 0.5f + 0.3f * std::sin(static_cast<float>(frameNumber) * 0.21f);
    const float cy = 0.5f + 0.2f * std::cos(static_cast<float>(frameNumber) * 0.13f);
    for (uint32_t y = 0; y < input.height; ++y) {
        for (uint32_t x = 0; x < input.width; ++x) {
            uint8_t* p = image.pixel(static_cast<int>(x), static_cast<int>(y));
            // Sampling at pixel centres keeps u and v strictly between 0 and 1; a picture one
            // pixel wide gets u = 0.5 rather than an edge value.
            const float u = (static_cast<float>(x) + 0.5f) / w, v = (static_cast<float>(y) + 0.5f) / h;
            switch (input.picture) {
            case Picture::Disc: {
                // Both distances are scaled by the longer side, so the disc stays round in a
                // picture that is not square. At 200x100 the radius of 0.25 is 50 pixels.
                const float d = std::hypot((u - cx) * w / std::max(w, h), (v - cy) * h / std::max(w, h));
                // Alpha falls from 1 at d = 0.225 to 0 at d = 0.25, a soft rim that gives the
                // plug-in partly transparent pixels as well as opaque and empty ones.
                const float edge = std::clamp((0.25f - d) * 40.0f, 0.0f, 1.0f);
                p[0] = static_cast<uint8_t>(255.0f * u);
                p[1] = 200;
                p[2] = static_cast<uint8_t>(255.0f * (1.0f - v));
                p[3] = static_cast<uint8_t>(255.0f * edge);
                break;
            }
            case Picture::Noise: {
                // The products wrap as unsigned arithmetic. The frame number is part of the seed,
                // so the noise changes from frame to frame, and all four bytes, alpha included,
                // come from the hash.
                const uint32_t n = hash(x * 73856093U ^ y * 19349663U ^ frameNumber * 83492791U);
                std::memcpy(p, &n, 4);
                break;
            }
            // Nothing is written here, so this case depends on a newly made Image being
            // transparent already.
            case Picture::Clear:
                break;
            case Picture::Ramp:
                p[0] = static_cast<uint8_t>(255.0f * u);
                p[1] = static_cast<uint8_t>(255.0f * v);
                // Blue steps by 7 per frame and wraps: frame 36 gives 252, frame 37 gives 259 &
                // 255 = 3.
                p[2] = static_cast<uint8_t>((frameNumber * 7) & 255);
                p[3] = 255;
                break;
            }
        }
    }
    return image;
}

// [SECTION] Small helpers

std::string drainGLErrors()
{
    std::string text;
    // GL can hold several error flags at once, so one glGetError is not enough. The bound of 16
    // ends the loop even if the driver keeps reporting an error.
    for (int i = 0; i < 16; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        text += text.empty() ? code : std::string(", ") + code;
    }
    return text;
}

std::string hex(uint64_t value)
{
    // "0x", up to 16 digits and the terminator need 19 characters, so 24 hold any 64-bit value.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// True when an answer that should be a pointer or an instance handle is neither. Callers test this
// before they read through the answer or store it as a live instance.
bool isNullOrFail(uint64_t answer)
{
    return answer == 0 || answer == ffgl::kFailPointer;
}

// The option rule: truncation toward zero read as unsigned selects an
// option; anything else stores 0.
uint32_t storedOptionBits(uint32_t bits, uint32_t optionCount)
{
    const float value = std::bit_cast<float>(bits);
    // The start value is larger than any option count, so NaN and out-of-range floats end up as
    // "no option". The bounds lie just inside the int64_t range, because converting a float beyond
    // it is undefined behaviour.
    uint64_t index = UINT64_MAX;
    if (!std::isnan(value) && value < 9.2e18f && value > -9.2e18f)
        index = static_cast<uint64_t>(static_cast<int64_t>(value));
    // The original bits are kept, not the truncated index. With 4 options, 2.7 selects option 2
    // and stays 2.7, and -0.5 truncates to 0 and stays -0.5; -1.0 becomes a huge unsigned number
    // and 4.0 is one too many, so both store 0.
    return index < optionCount ? bits : 0u;
}

// Builds a text that depends on the length alone, so a call line needs to carry just that number.
// A negative length gives an empty string here; the callers pass a null pointer in that case.
std::string textOfLength(int32_t length)
{
    std::string text(static_cast<size_t>(std::max(length, 0)), ' ');
    // The pattern has 19 characters, so the index never reaches its terminator and the text
    // contains no early zero byte.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = "Tev Lumeridge fuzz "[i % 19];
    return text;
}

// A text answer must be readable and reasonably short.
bool readableText(uint64_t answer)
{
    // The answer must have passed isNullOrFail() first, since it is read through here. The search
    // stops at the first zero byte and gives up after 4096.
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(answer));
    return std::memchr(text, '\0', 4096) != nullptr;
}

// Gathers the failed expectations of one call into a single message joined by "; ". An empty text
// means that each condition held. The message argument is built before the condition is looked at,
// so building it must be valid for a passing check too.
class Problems {
public:
    void expect(bool condition, const std::string& what)
    {
        if (!condition)
            text += (text.empty() ? "" : "; ") + what;
    }
    std::string text;
};

}  // namespace

// [SECTION] Set-up

FuzzHost::FuzzHost(std::string pluginPath) : pluginPath_(std::move(pluginPath))
{
    // The contexts come first so that one is current while the library loads and answers the table
    // queries. The destructor takes things down in the opposite order.
    for (int i = 0; i < kContextCount; ++i)
        makeContext(i);
    library_ = std::make_unique<hostkit::PluginLibrary>(pluginPath_);
    shape_ = learnShape(*library_);
}

FuzzHost::~FuzzHost()
{
    // Remaining instances are deinstantiated while the library and their contexts still exist. The
    // outcome is dropped here, so a caller that wants to know about leaks has to call finish()
    // itself.
    if (!slots_.empty())
        finish();
    // The library goes before the contexts, so plug-in code that runs while unloading still finds
    // them alive.
    library_.reset();
    for (int i = 0; i < kContextCount; ++i)
        releaseContext(i);
}

// Reads the published parameter table: type, element count, default and range of each parameter.
// The constructor keeps the result as the reference that later answers are compared with; a reload
// uses a second reading to compare the table size.
PluginShape FuzzHost::learnShape(const hostkit::PluginLibrary& library)
{
    PluginShape shape;
    const uint32_t count = library.numParameters();
    if (count == ffgl::kFail)
        throw std::runtime_error("the plug-in does not answer FF_GET_NUM_PARAMETERS");
    // The cap keeps an absurd count from running the loop for ages. A table cut at 4096 still gets
    // noticed, because checkAnswer() compares FF_GET_NUM_PARAMETERS with the number of entries
    // recorded here.
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        ParameterShape p;
        p.type = library.parameterType(i);
        const uint32_t elements = library.numParameterElements(0, i);
        // A failed query counts as no elements. For an option parameter this means that
        // storedOptionBits() expects 0 whatever is set.
        p.elementCount = elements == ffgl::kFail ? 0 : elements;
        // A text parameter's default is not a float, so it keeps the initial value of
        // ParameterShape, and checkAnswer() does not compare it.
        if (!p.isText())
            p.defaultValue = library.parameterDefaultFloat(i);
        library.range(i, p.min, p.max);
        shape.parameters.push_back(p);
    }
    return shape;
}

// Creates the context in this slot and reads its limits, which acceptsViewport() needs. current_
// must not already equal the index, or makeCurrent() would return early and the limits would be
// read from another context; releaseContext() takes care of that by resetting current_.
void FuzzHost::makeContext(int index)
{
    ContextState& state = contexts_[static_cast<size_t>(index)];
    state.context = std::make_unique<hostkit::GLContext>();
    makeCurrent(index);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &state.maxTextureSize);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, state.maxViewport);
}

void FuzzHost::releaseContext(int index)
{
    ContextState& state = contexts_[static_cast<size_t>(index)];
    if (!state.context)
        return;
    // GL names can be deleted only while their context is current, so the textures and
    // framebuffers go first and the context last.
    makeCurrent(index);
    for (auto& [size, texture] : state.textures)
        texture.release();
    for (auto& [key, t] : state.targets) {
        glDeleteFramebuffers(1, &t.framebuffer);
        glDeleteTextures(1, &t.texture);
    }
    state.textures.clear();
    state.targets.clear();
    state.context.reset();
    // The index may soon refer to a new context. With the old value kept, makeCurrent() would take
    // the new one for already current.
    current_ = -1;
}

// Switches contexts through the cached index and does nothing if it is current already. Any switch
// made without this method would leave current_ stale and send later GL calls to the wrong
// context.
void FuzzHost::makeCurrent(int index)
{
    if (current_ == index)
        return;
    contexts_[static_cast<size_t>(index)].context->makeCurrent();
    current_ = index;
}

// Predicts whether the plug-in should accept a viewport of this size; FF_INSTANTIATE_GL and
// FF_RESIZE are judged by it. A side may not exceed the texture limit or the viewport limit for
// that direction: with 16384 and 32768, a width of 16384 passes and 16385 does not. A size of 0
// passes.
bool FuzzHost::acceptsViewport(int context, uint32_t width, uint32_t height) const
{
    const ContextState& state = contexts_[static_cast<size_t>(context)];
    const auto largest = [&](int32_t viewportLimit) {
        // A negative limit is raised to 0 before the cast, which would otherwise turn it into a
        // huge unsigned one.
        return static_cast<uint32_t>(std::max(0, std::min(state.maxTextureSize, viewportLimit)));
    };
    return width <= largest(state.maxViewport[0]) && height <= largest(state.maxViewport[1]);
}

// Returns a texture of the hardware size holding the picture for this frame. Textures are kept per
// context by hardware size and refilled on each use, so a long run does not create one per frame.
// The context must be current.
hostkit::Texture& FuzzHost::inputTexture(ContextState& state, const InputSpec& input, uint32_t frameNumber)
{
    hostkit::Texture& texture = state.textures[{input.hardwareWidth, input.hardwareHeight}];
    if (!texture.allocated())
        texture.allocate(static_cast<int>(input.hardwareWidth), static_cast<int>(input.hardwareHeight));
    texture.upload(makePicture(input, frameNumber));
    return texture;
}

// Returns the framebuffer for a size and format, creating it on first use and keeping it until the
// context is released. Creation changes the framebuffer binding and the viewport, so runFrame()
// sets both after this call. Throws if the framebuffer is incomplete.
FuzzHost::Target& FuzzHost::target(ContextState& state, uint32_t width, uint32_t height, TargetFormat format)
{
    Target& t = state.targets[{width, height, static_cast<int>(format)}];
    if (t.framebuffer)
        return t;
    const GLenum internalFormat = format == TargetFormat::Rgba8     ? GL_RGBA8
                                  : format == TargetFormat::Rgba16F ? GL_RGBA16F
                                                                    : GL_RGBA32F;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, format == TargetFormat::Rgba8 ? GL_UNSIGNED_BYTE : GL_FLOAT,
                 nullptr);
    // The default minifying filter expects mipmaps, and a texture with level 0 alone would be
    // incomplete for sampling under it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("the host cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
                                 " target");
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glClearColor(0, 0, 0, 0);
    // The clear happens once, at creation. A reused target still holds the pixels of the last
    // frame drawn into it.
    glClear(GL_COLOR_BUFFER_BIT);
    return t;
}

// [SECTION] Running calls

Outcome FuzzHost::run(const Call& call)
{
    // Host actions have no plugMain answer to check, and they replace the very objects that the
    // rest of this method relies on.
    if (call.code == kReloadLibrary || call.code == kRecreateContext)
        return runAction(call);

    Slot* slot = nullptr;
    // An instantiate (18) is left out because it needs its slot to be empty, the reverse of the
    // other calls. A call naming a slot without a live instance is skipped rather than failed.
    if (call.slot >= 0 && call.code != 18) {
        auto found = slots_.find(call.slot);
        if (found == slots_.end())
            return Outcome{true, {}, {}};
        slot = &found->second;
    }
    if (call.code == 18 && (call.slot < 0 || slots_.count(call.slot)))
        return Outcome{true, {}, {}};
    // A live instance is always called in the context it was created in; the call's own context
    // counts only without one, clamped to a valid index.
    const int context = slot ? slot->context : std::clamp(call.context, 0, kContextCount - 1);
    makeCurrent(context);

    if (call.code == 17)
        return runFrame(call, slot, context);

    // FF_RESIZE (23) is not among the codes isGLCall() lists, but its effect on GL state is
    // compared all the same.
    const bool touchesGL = isGLCall(call.code) || call.code == 23;
    GLStateSnapshot before;
    if (touchesGL)
        before = GLStateSnapshot::capture();

    std::string problem;
    const uint64_t answer = invoke(call, slot ? slot->handle : 0, problem);

    Outcome outcome;
    // The instance is recorded before the answer is judged, so one that should have been refused
    // is still deinstantiated later. Its mirrored values start at the published defaults.
    if (call.code == 18 && !isNullOrFail(answer)) {
        Slot created{answer, context, {}};
        for (const ParameterShape& p : shape_.parameters)
            created.valueBits.push_back(std::bit_cast<uint32_t>(p.defaultValue));
        slots_[call.slot] = std::move(created);
    }
    // A problem found by invoke() takes precedence. Otherwise checkAnswer() judges the answer and,
    // for FF_SET_PARAMETER, also updates the mirrored value.
    std::string answerProblem = problem.empty() ? checkAnswer(call, slot, context, answer) : problem;
    // The erase comes after checkAnswer() because it leaves the slot pointer dangling.
    if (call.code == 19 && slot)
        slots_.erase(call.slot);  // gone, whatever it answered
    if (!answerProblem.empty())
        return Outcome{false, "answer", answerProblem};
    // Errors are read before the second snapshot, so any raised by taking that snapshot are not
    // blamed on the plug-in. Just the first kind of failure is reported: answer, then errors, then
    // state.
    if (const std::string errors = drainGLErrors(); !errors.empty())
        return Outcome{false, "gl-error", "GL errors left after the call: " + errors};
    if (touchesGL) {
        if (const std::string changed = GLStateSnapshot::capture().differencesFrom(before); !changed.empty())
            return Outcome{false, "gl-state", "GL state changed by the call:\n" + changed};
    }
    return outcome;
}

Outcome FuzzHost::runAction(const Call& call)
{
    if (call.code == kReloadLibrary) {
        // Instances belong to the loaded library, and their handles would mean nothing to a fresh
        // copy.
        if (!slots_.empty())
            return Outcome{true, {}, {}};
        // Assigning the new library without this reset would construct it while the old one is
        // still loaded.
        library_.reset();
        library_ = std::make_unique<hostkit::PluginLibrary>(pluginPath_);
        const PluginShape again = learnShape(*library_);
        // Only the number of parameters is compared here. shape_ stays as first read, so later
        // calls reveal a reloaded library whose defaults, types or ranges differ.
        if (again.parameters.size() != shape_.parameters.size())
            return Outcome{false, "answer", "the reloaded library publishes another parameter table"};
        return {};
    }
    const int context = std::clamp(call.context, 0, kContextCount - 1);
    // Skipped while any instance lives in this context, since its GL objects would vanish with it.
    for (const auto& [id, slot] : slots_)
        if (slot.context == context)
            return Outcome{true, {}, {}};
    releaseContext(context);
    makeContext(context);
    return {};
}

// Builds the input structure for a code, makes the call and returns the raw answer. Checks that
// need the structure afterwards, such as written ranges or event lists, are made here and returned
// in `problem`; the rest is left to checkAnswer(). The structures are locals, so their pointers
// are good only during the call.
uint64_t FuzzHost::invoke(const Call& call, uintptr_t handle, std::string& problem)
{
    const hostkit::PluginLibrary& lib = *library_;
    const auto pointerOrNull = [&](const void* pointer) {
        return call.nullInput ? ffgl::Mixed{0} : ffgl::mixedFromPointer(pointer);
    };
    Problems p;
    uint64_t answer = 0;
    switch (call.code) {
    case 8: {
        const std::string text = textOfLength(call.textLength);
        ffgl::SetParameterStruct request{call.index, 0, call.bits};
        // The value field carries either float bits or a text pointer, chosen by the call and not
        // by the parameter's type, so a mismatch of the two can be tried. `text` has to outlive
        // the call.
        if (call.textInput)
            request.NewParameterValue = call.textLength < 0 ? 0 : ffgl::mixedFromPointer(text.c_str());
        answer = lib.call(8, pointerOrNull(&request), handle);
        break;
    }
    case 18:
    case 23: {
        const ffgl::FFGLViewportStruct viewport{call.viewport[0], call.viewport[1], call.viewport[2],
                                                call.viewport[3]};
        answer = lib.call(call.code, pointerOrNull(&viewport), handle);
        break;
    }
    case 20: {
        // Times and floats travel as bits, so NaN, infinities and negative zero reach the plug-in
        // exactly as recorded.
        const double seconds = std::bit_cast<double>(call.timeBits);
        answer = lib.call(20, pointerOrNull(&seconds), handle);
        break;
    }
    case 35:
    case 36:
    case 44:
    case 48: {
        const ffgl::GetParameterElementNameStruct request{call.index, call.element};
        answer = lib.call(call.code, pointerOrNull(&request), handle);
        // Codes 35 and 44 answer with a text pointer, while 36 and 48 do not, so their answers are
        // not read through.
        if (!call.nullInput && (call.code == 35 || call.code == 44) && !isNullOrFail(answer))
            p.expect(readableText(answer), "the element text is not terminated within 4096 bytes");
        break;
    }
    case 37: {
        const ffgl::SetParameterElementValueStruct request{call.index, call.element, call.bits};
        answer = lib.call(37, pointerOrNull(&request), handle);
        break;
    }
    case 38: {
        const ffgl::SetBeatinfoStruct beat{std::bit_cast<float>(call.bits), std::bit_cast<float>(call.bits2)};
        answer = lib.call(38, pointerOrNull(&beat), handle);
        break;
    }
    case 39: {
        const std::string name = textOfLength(call.textLength);
        const ffgl::SetHostinfoStruct info{call.textLength < 0 ? nullptr : name.c_str(),
                                           call.textLength < 0 ? nullptr : "1.0"};
        answer = lib.call(39, pointerOrNull(&info), handle);
        break;
    }
    case 41: {
        ffgl::GetRangeStruct request{};
        request.parameterNumber = call.index;
        // Filled with an unlikely value so that a success that wrote nothing is noticed: an
        // unknown index must yield 0..1, a known one the range read at load.
        request.range = {-12345.0f, -12345.0f};
        answer = lib.call(41, pointerOrNull(&request), 0);
        if (!call.nullInput && answer == kSuccess) {
            if (call.index < shape_.parameters.size()) {
                const ParameterShape& s = shape_.parameters[call.index];
                p.expect(request.range.min == s.min && request.range.max == s.max, "FF_GET_RANGE changed its answer");
            } else {
                p.expect(request.range.min == 0.0f && request.range.max == 1.0f,
                         "FF_GET_RANGE for an unknown index wrote " + std::to_string(request.range.min) + ".." +
                             std::to_string(request.range.max) + ", not 0..1");
            }
        }
        break;
    }
    case 42: {
        std::vector<uint32_t> pixels(16 * 16, 0);
        // The request offers a real 16x16 buffer, yet the plug-in is expected to fail and to set
        // the size to 0 x 0.
        ffgl::GetThumbnailStruct request{16, 16, pixels.data()};
        answer = lib.call(42, pointerOrNull(&request), handle);
        p.expect(answer == kFail, "FF_GET_THUMBNAIL answered " + hex(answer) + ", not FF_FAIL");
        if (!call.nullInput)
            p.expect(request.width == 0 && request.height == 0, "FF_GET_THUMBNAIL did not write a size of 0 x 0");
        break;
    }
    case 46: {
        // At least one entry is allocated, so a capacity of 0 still comes with a real pointer and
        // differs from the count-only request, which passes null.
        std::vector<ffgl::ParamEventStruct> events(std::max<uint32_t>(call.size, 1));
        ffgl::GetParamEventsStruct request{call.size, 0, call.nullArray ? nullptr : events.data()};
        answer = lib.call(46, pointerOrNull(&request), handle);
        if (!call.nullInput && handle && answer == kSuccess) {
            if (!call.nullArray)
                p.expect(request.numEvents <= call.size, "FF_GET_PARAMETER_EVENTS wrote more entries than asked");
            // The loop is bounded by the capacity as well as by the reported count, so an
            // excessive count is reported above without reading past the vector.
            for (uint32_t i = 0; !call.nullArray && i < std::min(request.numEvents, call.size); ++i)
                p.expect(events[i].ParameterNumber < shape_.parameters.size(),
                         "an event names parameter " + std::to_string(events[i].ParameterNumber));
            p.expect(request.numEvents <= shape_.parameters.size(), "more events than parameters");
        }
        break;
    }
    case 50:
    case 51: {
        // Exactly the size the plug-in is told, so a sanitizer sees any
        // write beyond it.
        std::vector<char> buffer(call.size);
        ffgl::GetStringStruct request{};
        request.parameterNumber = call.index;
        request.stringBuffer = buffer.data();
        request.stringBufferSize = call.size;
        answer = lib.call(call.code, pointerOrNull(&request), handle);
        break;
    }
    default: {
        // Codes whose input is an index or another integer take `index`; for
        // the others (input ignored, or unknown codes) a "null input" is 0.
        static const std::set<uint32_t> kIntegerInput = {5, 6, 7, 9, 10, 15, 16, 31, 32, 40, 43, 45, 47, 49};
        // For these codes 0 is an ordinary index, so the null flag is ignored: code 5 with index 3
        // still sends 3, whereas an unknown code with the flag set sends 0.
        const bool integer = kIntegerInput.count(call.code) != 0;
        answer = lib.call(call.code, call.nullInput && !integer ? 0 : call.index, handle);
        break;
    }
    }
    problem = p.text;
    return answer;
}

// Compares an answer with what the code, the parameter table and the instance's mirrored values
// call for; an empty result means it fits. The null-handle rule comes first, then the null-input
// rule, then the rule of the code itself. That order lets the cases for 7, 8 and 9 use `slot`
// without a test, as they are in kNeedInstance.
std::string FuzzHost::checkAnswer(const Call& call, Slot* slot, int context, uint64_t answer)
{
    Problems p;
    const uint32_t count = static_cast<uint32_t>(shape_.parameters.size());
    const bool known = call.index < count;
    const ParameterShape* param = known ? &shape_.parameters[call.index] : nullptr;
    const bool hasInstance = slot != nullptr;
    const std::string said = " answered " + hex(answer);
    const auto expectFail = [&](const char* when) { p.expect(answer == kFail, std::string(when) + said + ", not FF_FAIL"); };

    // Codes that need an instance fail for a null handle, whatever else.
    static const std::set<uint32_t> kNeedInstance = {7,  8,  9,  16, 17, 19, 20, 21, 22,
                                                     23, 37, 38, 39, 40, 46, 51};
    if (!hasInstance && kNeedInstance.count(call.code)) {
        expectFail("with a null handle it");
        return p.text;
    }
    // Codes specified to fail for a null input pointer.
    static const std::set<uint32_t> kFailOnNull = {17, 18, 20, 42, 50, 51};
    if (call.nullInput && kFailOnNull.count(call.code)) {
        expectFail("with a null input it");
        return p.text;
    }

    switch (call.code) {
    case 0:
    case 13:
        p.expect(!isNullOrFail(answer), "the descriptor is missing");
        break;
    case 1:
    case 3:
    case 11:
    case 12:
    case 14:
        expectFail("an FFGL 1 code");
        break;
    case 2:
    case 34:
        p.expect(answer == kSuccess, std::string(codeName(call.code)) + said);
        break;
    case 4:
        p.expect(answer == count, "FF_GET_NUM_PARAMETERS" + said + ", not " + std::to_string(count));
        break;
    case 5:
        if (known)
            p.expect(!isNullOrFail(answer) && readableText(answer), "a parameter has no name");
        else
            p.expect(answer == 0, "FF_GET_PARAMETER_NAME for an unknown index" + said + ", not null");
        break;
    case 6:
        if (!known)
            expectFail("FF_GET_PARAMETER_DEFAULT for an unknown index");
        else if (!param->isText())
            p.expect(static_cast<uint32_t>(answer) == std::bit_cast<uint32_t>(param->defaultValue) &&
                         (answer >> 32) == 0,
                     "FF_GET_PARAMETER_DEFAULT changed its answer");
        break;
    case 7:
        if (!known || param->isText()) {
            p.expect(answer == ffgl::kFailPointer, "FF_GET_PARAMETER_DISPLAY without a float parameter" + said);
        } else if (isNullOrFail(answer)) {
            p.expect(false, "FF_GET_PARAMETER_DISPLAY" + said);
        } else if (param->type != ffgl::kTypeEvent) {
            char expected[512];
            const int length = std::snprintf(expected, sizeof expected, "%f",
                                             static_cast<double>(std::bit_cast<float>(slot->valueBits[call.index])));
            // At most 16 characters are compared. 0.5 prints as "0.500000", 8 characters, so a
            // terminator must follow; 1e10 prints 18 characters and is compared as
            // "10000000000.0000", with no demand on what comes after.
            const size_t shown = std::min<size_t>(static_cast<size_t>(std::max(length, 0)), 16);
            const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(answer));
            p.expect(std::memcmp(text, expected, shown) == 0 && (shown == 16 || text[shown] == '\0'),
                     "FF_GET_PARAMETER_DISPLAY shows \"" + std::string(text, strnlen(text, 16)) + "\", not \"" +
                         std::string(expected, shown) + "\"");
        }
        break;
    case 8:
        if (!known) {
            expectFail("FF_SET_PARAMETER for an unknown index");
        } else {
            p.expect(answer == kSuccess, "FF_SET_PARAMETER" + said);
            // Float values are mirrored once the plug-in accepts them; FF_GET_PARAMETER and
            // FF_GET_PARAMETER_DISPLAY are later checked against the mirror. Text input and text
            // parameters have no float to record.
            if (answer == kSuccess && !param->isText() && !call.textInput)
                recordValue(*slot, call.index, call.bits);
        }
        break;
    case 9:
        if (!known) {
            p.expect(answer == 0, "FF_GET_PARAMETER for an unknown index" + said + ", not 0.0");
        } else if (!param->isText() && param->type != ffgl::kTypeEvent) {
            const uint32_t expected = slot->valueBits[call.index];
            const float expectedValue = std::bit_cast<float>(expected);
            const float value = ffgl::floatFromMixed(answer);
            // Any NaN is accepted where a NaN was set, since its payload may change when copied as
            // a float. Other values must come back bit for bit.
            const bool same = std::isnan(expectedValue) ? std::isnan(value) : static_cast<uint32_t>(answer) == expected;
            p.expect(same && (answer >> 32) == 0, "FF_GET_PARAMETER" + said + ", the value set was " + hex(expected));
        }
        break;
    case 15:
        if (known)
            p.expect(answer == param->type, "FF_GET_PARAMETER_TYPE changed its answer");
        else
            expectFail("FF_GET_PARAMETER_TYPE for an unknown index");
        break;
    case 16:
        // Input 0 is expected to report 1, and any other index to fail.
        p.expect(answer == (call.index == 0 ? 1u : kFail), "FF_GET_INPUT_STATUS for input " +
                                                              std::to_string(call.index) + said);
        break;
    case 18:
        // Checked in both directions: refusing a size the context can hold is as much a failure as
        // accepting one it cannot. A null input was already dealt with above.
        if (!call.nullInput && acceptsViewport(context, call.viewport[2], call.viewport[3]))
            p.expect(!isNullOrFail(answer), "FF_INSTANTIATE_GL refused a " + std::to_string(call.viewport[2]) + "x" +
                                                std::to_string(call.viewport[3]) + " viewport the context can hold");
        else
            expectFail(("FF_INSTANTIATE_GL for a " + std::to_string(call.viewport[2]) + "x" +
                        std::to_string(call.viewport[3]) + " viewport beyond the context's limits")
                           .c_str());
        break;
    case 19:
    case 20:
    case 21:
    case 22:
    case 38:
    case 40:
        p.expect(answer == kSuccess, std::string(codeName(call.code)) + said);
        break;
    case 23:
        // FF_RESIZE is not in kFailOnNull, so its null viewport is handled here.
        if (call.nullInput)
            expectFail("FF_RESIZE with a null viewport");
        else if (acceptsViewport(context, call.viewport[2], call.viewport[3]))
            p.expect(answer == kSuccess, "FF_RESIZE to " + std::to_string(call.viewport[2]) + "x" +
                                             std::to_string(call.viewport[3]) + said);
        else
            expectFail(("FF_RESIZE to a " + std::to_string(call.viewport[2]) + "x" +
                        std::to_string(call.viewport[3]) + " viewport beyond the context's limits")
                           .c_str());
        break;
    case 31:
    case 32:
    case 45:
        // For a known index the answer is left open; only an unknown one has a fixed result.
        if (!known)
            expectFail((std::string(codeName(call.code)) + " for an unknown index").c_str());
        break;
    case 33:
        p.expect(answer == 0, "FF_GET_PLUGIN_SHORT_NAME" + said);
        break;
    case 35:
    case 44:
        if (!known && !call.nullInput)
            p.expect(answer == 0, std::string(codeName(call.code)) + " for an unknown index" + said + ", not null");
        break;
    case 36:
        if (!known && !call.nullInput)
            expectFail("FF_GET_PARAMETER_ELEMENT_DEFAULT for an unknown index");
        break;
    case 37:
        if (!known && !call.nullInput)
            expectFail("FF_SET_PARAMETER_ELEMENT_VALUE for an unknown index");
        break;
    case 43:
    case 47:
        if (!known)
            p.expect(answer == 0, std::string(codeName(call.code)) + " for an unknown index" + said + ", not 0");
        break;
    case 49:
        expectFail("FF_ENABLE_PLUGIN_CAP");
        break;
    case 50:
    case 51:
        // With any room at all the request must succeed, whatever the parameter index; the text
        // itself is not inspected.
        if (call.size == 0)
            expectFail("a text request with a buffer of 0 bytes");
        else
            p.expect(answer == kSuccess, std::string(codeName(call.code)) + said);
        break;
    case 17:  // the frame's own checks follow in runFrame
    case 10:
    case 39:
    case 41:
    case 42:
    case 46:
    case 48:
        break;  // checked where the structures are at hand, or free
    default:
        expectFail("an unknown code");
        break;
    }
    return p.text;
}

void FuzzHost::recordValue(Slot& slot, uint32_t index, uint32_t bits) const
{
    const ParameterShape& p = shape_.parameters[index];
    slot.valueBits[index] = p.type == ffgl::kTypeOption ? storedOptionBits(bits, p.elementCount) : bits;
}

Outcome FuzzHost::runFrame(const Call& call, Slot* slot, int context)
{
    ContextState& state = contexts_[static_cast<size_t>(context)];

    // The host's side of the frame: input pictures, its framebuffer and viewport.
    std::vector<ffgl::FFGLTextureStruct> textures(std::max<uint32_t>(call.inputCount, 1));
    // At least one entry, so that list[0] can be read below even for a frame with no inputs.
    // `textures` must not grow after this, because the list points into it.
    std::vector<ffgl::FFGLTextureStruct*> list(std::max<uint32_t>(call.inputCount, 1), nullptr);
    for (uint32_t i = 0; i < call.inputCount; ++i) {
        // Inputs 0 and 1 have their own description, and later ones reuse the second. An input
        // marked as null leaves its list entry null.
        const InputSpec& input = call.inputs[std::min<uint32_t>(i, 1)];
        if (input.nullPointer)
            continue;
        const hostkit::Texture& texture = inputTexture(state, input, call.frameNumber);
        textures[i] = ffgl::FFGLTextureStruct{input.width, input.height, input.hardwareWidth, input.hardwareHeight,
                                              texture.name()};
        list[i] = &textures[i];
    }
    const Target& t = target(state, call.targetWidth, call.targetHeight, call.targetFormat);
    // Bound after the textures and the target are ready, because creating a target changes both
    // the framebuffer and the viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glViewport(static_cast<GLint>(call.viewport[0]), static_cast<GLint>(call.viewport[1]),
               static_cast<GLsizei>(call.viewport[2]), static_cast<GLsizei>(call.viewport[3]));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Errors from the host's own preparation are read here and thrown, so they cannot pass for
    // errors of the plug-in.
    if (const std::string own = drainGLErrors(); !own.empty())
        throw std::runtime_error("the fuzzer's host raised GL errors " + own);

    // Taken after the last host-side GL change, so any difference found later comes from the call.
    const GLStateSnapshot before = GLStateSnapshot::capture();
    ffgl::ProcessOpenGLStruct frame{};
    frame.numInputTextures = call.inputCount;
    frame.inputTextures = call.nullInputList ? nullptr : list.data();
    frame.HostFBO = t.framebuffer;
    const uint64_t answer =
        library_->call(17, call.nullInput ? 0 : ffgl::mixedFromPointer(&frame), slot ? slot->handle : 0);
    ++frames_;

    // The first input alone decides whether the frame can be drawn; a null second input does not
    // excuse a failure.
    const bool renderable = slot && !call.nullInput && !call.nullInputList && call.inputCount >= 1 && list[0];
    if (std::string problem = checkAnswer(call, slot, context, answer); !problem.empty())
        return Outcome{false, "answer", problem};
    if (renderable && answer != kSuccess)
        return Outcome{false, "answer", "FF_PROCESS_OPENGL of a frame with an input answered " + hex(answer)};
    if (!renderable && answer != kFail)
        return Outcome{false, "answer", "FF_PROCESS_OPENGL without an input answered " + hex(answer)};
    if (const std::string errors = drainGLErrors(); !errors.empty())
        return Outcome{false, "gl-error", "GL errors left after the frame: " + errors};
    // The state is compared before the pixels are read, so the checker's own GL work cannot show
    // up as a change made by the plug-in.
    if (const std::string changed = GLStateSnapshot::capture().differencesFrom(before); !changed.empty())
        return Outcome{false, "gl-state", "GL state changed by the frame:\n" + changed};
    if (answer == kSuccess) {
        const std::string pixels =
            checkPremultipliedPixels(t.framebuffer, call.targetWidth, call.targetHeight,
                                     call.targetFormat == TargetFormat::Rgba8 ? PixelFormat::Unorm8 : PixelFormat::Float);
        if (!pixels.empty())
            return Outcome{false, "pixels", pixels};
    }
    return {};
}

// [SECTION] The end of a run

Outcome FuzzHost::finish()
{
    while (!slots_.empty()) {
        // A copy and not a reference, because run() erases this slot while the call is in
        // progress.
        const auto [id, slot] = *slots_.begin();
        Call call;
        call.code = 19;
        call.slot = id;
        const Outcome outcome = run(call);
        // run() has normally removed the slot already, and erasing a missing key does nothing.
        // Doing it here as well guarantees that the loop ends.
        slots_.erase(id);
        // The first failure ends the clean-up and leaves later slots in place, so the leak check
        // below runs only once every instance is gone.
        if (outcome.failed())
            return outcome;
    }
    for (int i = 0; i < kContextCount; ++i)
        if (Outcome outcome = leftovers(i); outcome.failed())
            return outcome;
    return {};
}

// Looks for GL objects that instances left behind in one context. The names of the host's cached
// textures and framebuffers are handed to the census so that they do not count as leaks; a new
// kind of host object kept in a context would have to be accounted for here too.
Outcome FuzzHost::leftovers(int context)
{
    ContextState& state = contexts_[static_cast<size_t>(context)];
    makeCurrent(context);
    std::set<uint32_t> hostTextures, hostFramebuffers;
    for (const auto& [size, texture] : state.textures)
        hostTextures.insert(texture.name());
    for (const auto& [key, t] : state.targets) {
        hostTextures.insert(t.texture);
        hostFramebuffers.insert(t.framebuffer);
    }
    const GLObjectCensus census = GLObjectCensus::take(hostTextures, hostFramebuffers);
    if (census.total() != 0)
        return Outcome{false, "leak",
                       "context " + std::to_string(context) +
                           " still holds GL objects after every instance was deinstantiated: " + census.text()};
    return {};
}

}  // namespace fuzz
