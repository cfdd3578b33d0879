/*
 * Drives a loaded plug-in through its single entry point: the typed methods pack their arguments
 * into a 64-bit Mixed, send it with a function code through call(), and unpack the answer as an
 * integer, float or pointer. Small arguments travel in the Mixed itself; larger ones go as the
 * address of a struct, often a local one that dies when the method returns. Text and descriptor
 * pointers are handed on uncopied, while the std::string forms copy. The constructor must find
 * plugMain before anything else can run.
 */
#include "hostkit/PluginLibrary.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace hostkit {
namespace {

// Texts copied by codes 50 and 51 into a zero-filled buffer one byte longer
// than the size the plug-in is told, so the copy is always terminated.
constexpr uint32_t kTextBufferSize = 512;

// The display buffer of code 7 is 16 bytes and holds no terminator when full.
constexpr size_t kDisplayBufferSize = 16;

// Exists so that the constructor's initialiser list can translate a load failure: the error is
// caught here and thrown again with the path in front of the loader's own reason.
SharedLibrary loadPlugin(const std::string& path) {
    try {
        return SharedLibrary(path);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("cannot load plug-in " + path + ": " + error.what());
    }
}

}  // namespace

// path_ is declared before library_ and so is initialised first. If plugMain is missing, the throw
// destroys the members already built, library_ among them, so a half-made object leaves nothing
// behind for the caller to release.
PluginLibrary::PluginLibrary(const std::string& path) : path_(path), library_(loadPlugin(path)) {
    plugMain_ = reinterpret_cast<PlugMainFunction>(library_.symbol("plugMain"));
    if (plugMain_ == nullptr)
        throw std::runtime_error(path + " has no plugMain");
    // A missing SetLogCallback is no error: the pointer stays null, and setLogCallback() tests it
    // before every use.
    setLogCallback_ = reinterpret_cast<SetLogCallbackFunction>(library_.symbol("SetLogCallback"));
}

// Function pointers and any text pointers into the library's own storage must not be used after
// this, since library_ goes with the object.
PluginLibrary::~PluginLibrary() = default;

// Every function code goes through here, with no check on the code, the input or the answer.
ffgl::Mixed PluginLibrary::call(uint32_t code, ffgl::Mixed input, uintptr_t instance) const {
    return plugMain_(code, input, instance);
}

// The result only tells whether the export exists; SetLogCallback itself returns nothing. The
// callback is a plain function pointer, so it can carry no state of its own.
bool PluginLibrary::setLogCallback(LogCallback callback) const {
    if (setLogCallback_ == nullptr)
        return false;
    setLogCallback_(callback);
    return true;
}

// Shared by the calls that answer text. The result is the plug-in's own pointer, not a copy, so a
// caller who needs the text for longer should copy it at once.
const char* PluginLibrary::textAnswer(ffgl::Mixed answer) const {
    if (ffgl::isNullOrFailPointer(answer))
        return nullptr;
    return static_cast<const char*>(ffgl::pointerFromMixed(answer));
}

// --- Descriptor and lifetime ---------------------------------------------------

const ffgl::PluginInfoStruct* PluginLibrary::info() const {
    ffgl::Mixed answer = call(ffgl::kGetInfo, 0, 0);
    // This test must come before the cast: the failure value is not null, so a caller's null check
    // alone would let it through as an address.
    if (ffgl::isNullOrFailPointer(answer))
        return nullptr;
    return static_cast<const ffgl::PluginInfoStruct*>(ffgl::pointerFromMixed(answer));
}

const ffgl::PluginExtendedInfoStruct* PluginLibrary::extendedInfo() const {
    ffgl::Mixed answer = call(ffgl::kGetExtendedInfo, 0, 0);
    // As in info(), null and failure both become nullptr, so the caller needs only one test.
    if (ffgl::isNullOrFailPointer(answer))
        return nullptr;
    return static_cast<const ffgl::PluginExtendedInfoStruct*>(ffgl::pointerFromMixed(answer));
}

uint32_t PluginLibrary::initialise() const {
    return ffgl::uintFromMixed(call(ffgl::kInitialiseV2, 0, 0));
}

uint32_t PluginLibrary::deinitialise() const {
    return ffgl::uintFromMixed(call(ffgl::kDeinitialise, 0, 0));
}

// The capability number is itself the input, and the answer is returned unjudged as the low 32
// bits.
uint32_t PluginLibrary::pluginCaps(uint32_t capability) const {
    return ffgl::uintFromMixed(call(ffgl::kGetPluginCaps, capability, 0));
}

const char* PluginLibrary::shortName() const {
    return textAnswer(call(ffgl::kGetPluginShortName, 0, 0));
}

// --- Parameter descriptions --------------------------------------------------

uint32_t PluginLibrary::numParameters() const {
    return ffgl::uintFromMixed(call(ffgl::kGetNumParameters, 0, 0));
}

const char* PluginLibrary::parameterName(uint32_t index) const {
    return textAnswer(call(ffgl::kGetParameterName, index, 0));
}

// Asks for the count once, then for each name in turn, and answers the lowest matching index, so
// the first of two equal names wins. Every lookup calls the plug-in again; nothing is cached.
uint32_t PluginLibrary::parameterIndex(const char* name) const {
    const uint32_t count = numParameters();
    // strncmp stops at a terminator or after 16 bytes, so a name that fills its field without a
    // terminator is compared within bounds. Two names that differ only from the 17th character on
    // count as equal. A null name is skipped rather than compared.
    for (uint32_t i = 0; i < count; ++i)
        if (const char* candidate = parameterName(i); candidate && std::strncmp(candidate, name, 16) == 0)
            return i;
    throw std::runtime_error(std::string("the plug-in has no parameter ") + name);
}

// Left raw because the parameter's type decides how to read it: the Float form takes the bits as a
// number, the Text form as a pointer. The caller must choose the form that fits the type.
ffgl::Mixed PluginLibrary::parameterDefault(uint32_t index) const {
    return call(ffgl::kGetParameterDefault, index, 0);
}

float PluginLibrary::parameterDefaultFloat(uint32_t index) const {
    return ffgl::floatFromMixed(parameterDefault(index));
}

const char* PluginLibrary::parameterDefaultText(uint32_t index) const {
    return textAnswer(parameterDefault(index));
}

uint32_t PluginLibrary::parameterType(uint32_t index) const {
    return ffgl::uintFromMixed(call(ffgl::kGetParameterType, index, 0));
}

uint32_t PluginLibrary::parameterUsage(uint32_t index) const {
    return ffgl::uintFromMixed(call(ffgl::kGetParameterUsage, index, 0));
}

// The plug-in writes its answer into the local request, which is why min and max can be read only
// after the call.
uint32_t PluginLibrary::range(uint32_t index, float& min, float& max) const {
    ffgl::GetRangeStruct request{};
    request.parameterNumber = index;
    uint32_t result = ffgl::uintFromMixed(call(ffgl::kGetRange, ffgl::mixedFromPointer(&request), 0));
    // Both outputs are overwritten whatever the result code says, so check the code before using
    // them.
    min = request.range.min;
    max = request.range.max;
    return result;
}

uint32_t PluginLibrary::numFileExtensions(uint32_t index) const {
    return ffgl::uintFromMixed(call(ffgl::kGetNumFileParameterExtensions, index, 0));
}

const char* PluginLibrary::fileExtension(uint32_t index, uint32_t extension) const {
    // The element-name struct serves here as a plain pair of numbers: the parameter index and the
    // position in its list of extensions.
    ffgl::GetParameterElementNameStruct request{index, extension};
    return textAnswer(call(ffgl::kGetFileParameterExtension, ffgl::mixedFromPointer(&request), 0));
}

uint32_t PluginLibrary::numElementSeparators(uint32_t index) const {
    return ffgl::uintFromMixed(call(ffgl::kGetNumElementSeparators, index, 0));
}

uint32_t PluginLibrary::separatorElementIndex(uint32_t index, uint32_t separator) const {
    // The same pair struct again, now holding the parameter and the separator's number; the answer
    // is an element index, not a pointer.
    ffgl::GetParameterElementNameStruct request{index, separator};
    return ffgl::uintFromMixed(call(ffgl::kGetSeparatorElementIndex, ffgl::mixedFromPointer(&request), 0));
}

// The buffer stays the caller's, and size is passed on unchanged. A text that fills it leaves no
// room for a terminator, so the caller must allow for one, as the std::string overload does.
uint32_t PluginLibrary::parameterGroup(uint32_t index, char* buffer, uint32_t size) const {
    ffgl::GetStringStruct request{};
    request.parameterNumber = index;
    request.stringBuffer = buffer;
    request.stringBufferSize = size;
    return ffgl::uintFromMixed(call(ffgl::kGetParameterGroup, ffgl::mixedFromPointer(&request), 0));
}

std::string PluginLibrary::parameterGroup(uint32_t index) const {
    // The plug-in is told 512 bytes while the array has 513 zeroed ones. Even a text of 512
    // characters is therefore followed by a zero, where the conversion to std::string stops.
    std::array<char, kTextBufferSize + 1> buffer{};
    // Any result other than success gives an empty string, which looks the same as an empty group
    // text; use the buffer overload to tell them apart.
    if (parameterGroup(index, buffer.data(), kTextBufferSize) != ffgl::kSuccess)
        return {};
    return buffer.data();
}

// The request is the caller's own object, passed by address, so whatever the plug-in writes into
// it is visible after the call.
uint32_t PluginLibrary::thumbnail(ffgl::GetThumbnailStruct& request) const {
    return ffgl::uintFromMixed(call(ffgl::kGetThumbnail, ffgl::mixedFromPointer(&request), 0));
}

// --- Descriptions an instance may answer ---------------------------------------

uint32_t PluginLibrary::numParameterElements(uintptr_t instance, uint32_t index) const {
    return ffgl::uintFromMixed(call(ffgl::kGetNumParameterElements, index, instance));
}

// The request lives on this stack frame only for the call, while the returned text pointer comes
// from the plug-in and does not point into it.
const char* PluginLibrary::parameterElementName(uintptr_t instance, uint32_t index, uint32_t element) const {
    ffgl::GetParameterElementNameStruct request{index, element};
    return textAnswer(call(ffgl::kGetParameterElementName, ffgl::mixedFromPointer(&request), instance));
}

// Raw for the same reason as parameterDefault(); parameterElementDefaultFloat() reads these bits
// as a float.
ffgl::Mixed PluginLibrary::parameterElementDefault(uintptr_t instance, uint32_t index, uint32_t element) const {
    ffgl::GetParameterElementNameStruct request{index, element};
    return call(ffgl::kGetParameterElementDefault, ffgl::mixedFromPointer(&request), instance);
}

float PluginLibrary::parameterElementDefaultFloat(uintptr_t instance, uint32_t index, uint32_t element) const {
    return ffgl::floatFromMixed(parameterElementDefault(instance, index, element));
}

uint32_t PluginLibrary::parameterVisibility(uintptr_t instance, uint32_t index) const {
    return ffgl::uintFromMixed(call(ffgl::kGetParameterVisibility, index, instance));
}

// --- Instances -----------------------------------------------------------------

uintptr_t PluginLibrary::instantiate(const ffgl::FFGLViewportStruct& viewport) const {
    ffgl::Mixed answer = call(ffgl::kInstantiateGL, ffgl::mixedFromPointer(&viewport), 0);
    // Failure is folded into 0, the value that stands for no instance, so callers have a single
    // value to test. Any other answer is kept as a number, because the host only passes the handle
    // back and never reads through it.
    if (ffgl::isNullOrFailPointer(answer))
        return 0;
    return static_cast<uintptr_t>(answer);
}

// The handle goes in the instance argument and the input stays 0. Do not use the handle in further
// calls afterwards.
uint32_t PluginLibrary::deinstantiate(uintptr_t instance) const {
    return ffgl::uintFromMixed(call(ffgl::kDeinstantiateGL, 0, instance));
}

uint32_t PluginLibrary::processOpenGL(uintptr_t instance, ffgl::ProcessOpenGLStruct& frame) const {
    return ffgl::uintFromMixed(call(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&frame), instance));
}

// A double needs all 64 bits, whereas numeric inputs such as the sample rate use 32, so the time
// goes by address. It points at the by-value parameter, which lives until the call returns.
uint32_t PluginLibrary::setTime(uintptr_t instance, double seconds) const {
    return ffgl::uintFromMixed(call(ffgl::kSetTime, ffgl::mixedFromPointer(&seconds), instance));
}

uint32_t PluginLibrary::setBeatInfo(uintptr_t instance, float bpm, float barPhase) const {
    ffgl::SetBeatinfoStruct beat{bpm, barPhase};
    return ffgl::uintFromMixed(call(ffgl::kSetBeatInfo, ffgl::mixedFromPointer(&beat), instance));
}

// The struct holds only the two text pointers and dies on return. The strings belong to the caller
// and must stay valid at least for the length of the call.
uint32_t PluginLibrary::setHostInfo(uintptr_t instance, const char* name, const char* version) const {
    ffgl::SetHostinfoStruct host{name, version};
    return ffgl::uintFromMixed(call(ffgl::kSetHostInfo, ffgl::mixedFromPointer(&host), instance));
}

// The rate fits in the input itself, so no request struct is needed.
uint32_t PluginLibrary::setSampleRate(uintptr_t instance, uint32_t rate) const {
    return ffgl::uintFromMixed(call(ffgl::kSetSampleRate, rate, instance));
}

uint32_t PluginLibrary::connect(uintptr_t instance) const {
    return ffgl::uintFromMixed(call(ffgl::kConnect, 0, instance));
}

uint32_t PluginLibrary::disconnect(uintptr_t instance) const {
    return ffgl::uintFromMixed(call(ffgl::kDisconnect, 0, instance));
}

// The viewport is passed by address without a copy, as in instantiate().
uint32_t PluginLibrary::resize(uintptr_t instance, const ffgl::FFGLViewportStruct& viewport) const {
    return ffgl::uintFromMixed(call(ffgl::kResize, ffgl::mixedFromPointer(&viewport), instance));
}

uint32_t PluginLibrary::inputStatus(uintptr_t instance, uint32_t input) const {
    return ffgl::uintFromMixed(call(ffgl::kGetInputStatus, input, instance));
}

uint32_t PluginLibrary::enablePluginCap(uintptr_t instance, uint32_t capability) const {
    return ffgl::uintFromMixed(call(ffgl::kEnablePluginCap, capability, instance));
}

// --- Parameter values ----------------------------------------------------------

uint32_t PluginLibrary::setParameterFloat(uintptr_t instance, uint32_t index, float value) const {
    ffgl::SetParameterStruct request{};
    request.ParameterNumber = index;
    // The float is wrapped in a Mixed inside the request, because the input slot is already taken
    // by the request's address.
    request.NewParameterValue = ffgl::mixedFromFloat(value);
    return ffgl::uintFromMixed(call(ffgl::kSetParameter, ffgl::mixedFromPointer(&request), instance));
}

// Sends the same code as setParameterFloat(), and nothing set in the request says which form the
// value has. The caller must match the parameter's type, or a number would be read as an address.
uint32_t PluginLibrary::setParameterText(uintptr_t instance, uint32_t index, const char* text) const {
    ffgl::SetParameterStruct request{};
    request.ParameterNumber = index;
    request.NewParameterValue = ffgl::mixedFromPointer(text);
    return ffgl::uintFromMixed(call(ffgl::kSetParameter, ffgl::mixedFromPointer(&request), instance));
}

// The bits are read as a float without a failure check; use call() where the raw answer matters.
float PluginLibrary::getParameterFloat(uintptr_t instance, uint32_t index) const {
    return ffgl::floatFromMixed(call(ffgl::kGetParameter, index, instance));
}

const char* PluginLibrary::getParameterText(uintptr_t instance, uint32_t index) const {
    return textAnswer(call(ffgl::kGetParameter, index, instance));
}

const char* PluginLibrary::parameterDisplay(uintptr_t instance, uint32_t index) const {
    return textAnswer(call(ffgl::kGetParameterDisplay, index, instance));
}

// Makes an owned copy of the display text, so later calls into the plug-in cannot change it.
std::string PluginLibrary::parameterDisplayText(uintptr_t instance, uint32_t index) const {
    const char* display = parameterDisplay(instance, index);
    if (display == nullptr)
        return {};
    // The length is bounded because a full buffer has no terminator: "0.50" with a terminator
    // gives 4 characters, and 16 characters without one give all 16.
    return std::string(display, strnlen(display, kDisplayBufferSize));
}

// Like setParameterFloat(), with the element's number added to the request.
uint32_t PluginLibrary::setParameterElementValue(uintptr_t instance, uint32_t index, uint32_t element,
                                                 float value) const {
    ffgl::SetParameterElementValueStruct request{};
    request.ParameterNumber = index;
    request.ElementNumber = element;
    request.NewParameterValue = ffgl::mixedFromFloat(value);
    return ffgl::uintFromMixed(call(ffgl::kSetParameterElementValue, ffgl::mixedFromPointer(&request), instance));
}

// The request is both input and output, so it is taken by reference and the plug-in's changes
// reach the caller.
uint32_t PluginLibrary::parameterEvents(uintptr_t instance, ffgl::GetParamEventsStruct& request) const {
    return ffgl::uintFromMixed(call(ffgl::kGetParameterEvents, ffgl::mixedFromPointer(&request), instance));
}

uint32_t PluginLibrary::parameterDisplayName(uintptr_t instance, uint32_t index, char* buffer, uint32_t size) const {
    ffgl::GetStringStruct request{};
    request.parameterNumber = index;
    request.stringBuffer = buffer;
    request.stringBufferSize = size;
    return ffgl::uintFromMixed(call(ffgl::kGetParameterDisplayName, ffgl::mixedFromPointer(&request), instance));
}

// Works as parameterGroup() does, with one spare zero byte behind the 512 the plug-in may fill,
// but asks a given instance.
std::string PluginLibrary::parameterDisplayName(uintptr_t instance, uint32_t index) const {
    std::array<char, kTextBufferSize + 1> buffer{};
    if (parameterDisplayName(instance, index, buffer.data(), kTextBufferSize) != ffgl::kSuccess)
        return {};
    return buffer.data();
}

}  // namespace hostkit
