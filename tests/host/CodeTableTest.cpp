// Every function code as a host calls it: the answers to valid requests and
// to each kind of bad request (unknown code, missing instance, null input,
// unknown index), and the prototype's lifecycle.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "host/HostCalls.h"

namespace host_tests {
namespace {

// Answers are compared at the full width of Mixed, so stray upper bits beside a correct 32-bit
// result also fail a row.
constexpr Mixed kFailAnswer = kFail;  // zero-extended, also as a pointer
// Hosts address parameters by position, so these constants hold only while the plug-in keeps its
// parameter order. Slits is a range parameter; Motion_Mode and Material are option parameters.
constexpr uint32_t kSlits = 0;
constexpr uint32_t kMotionMode = 8;
constexpr uint32_t kMotionSens = 10;
constexpr uint32_t kMaterial = 16;

// One request and its exact answer. Since the answer is a raw Mixed, status codes, counts and null
// pointers can share a table.
struct Row {
    const char* what;
    uint32_t code;
    Mixed input;
    bool onInstance;  // pass the live instance, else a null handle
    Mixed expected;
};

// Sends the rows in order to the same instance, so state left by one row is there for the next.
// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's text names
// the one that failed.
void expectRows(const std::vector<Row>& rows, uintptr_t instance)
{
    for (const Row& row : rows)
        EXPECT_EQ(raw(row.code, row.input, row.onInstance ? instance : 0), row.expected)
            << row.what << " (code " << row.code << ")";
}

TEST(CodeTable, UnknownCodesFail)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    // The codes without the V2 or GL suffix are refused just like unassigned numbers, although
    // their counterparts kInitialiseV2, kProcessOpenGL, kInstantiateGL and kDeinstantiateGL are
    // answered.
    std::vector<uint32_t> codes = {kInitialise, kProcessFrame, kInstantiate, kDeinstantiate, kProcessFrameCopy,
                                   52, 53, 100, 0xFFFFFFFFu};
    // Adds the seven codes from 24 to 30.
    for (uint32_t code = 24; code <= 30; ++code)
        codes.push_back(code);
    // Trying each code with and without an instance shows that the code itself is refused, not
    // merely the null handle.
    for (uint32_t code : codes) {
        EXPECT_EQ(raw(code, 0, 0), kFailAnswer) << "code " << code << " without instance";
        EXPECT_EQ(raw(code, 0, instance), kFailAnswer) << "code " << code << " on an instance";
    }
    // The instance is still intact.
    EXPECT_EQ(plugin().getParameterFloat(instance, kSlits), 110.0f);
}

TEST(CodeTable, AnswersToValidRequests)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    // The rows below carry the addresses of these locals, so they must stay alive until expectRows
    // returns.
    double seconds = 2.5;
    FFGLViewportStruct viewport{0, 0, 32, 16};
    SetBeatinfoStruct beat{128.0f, 0.25f};
    SetHostinfoStruct hostInfo{"Test Host", "1.0"};
    // A parameter index and an element index. The file extension and separator requests take the
    // same pair, so they reuse it.
    GetParameterElementNameStruct firstElement{kSlits, 0};

    // A range parameter counts as one element, while Material has 12, numbered 0 to 11. Only input
    // 0 exists. Initialising again while an instance lives succeeds, and the instance still
    // answers the rows that follow. Both capability requests fail although the instance is valid,
    // and even though setting the time works.
    expectRows({
        {"parameter count", kGetNumParameters, 0, false, kParameterCount},
        {"type of a range parameter", kGetParameterType, kSlits, false, kTypeStandard},
        {"type of an option parameter", kGetParameterType, kMotionMode, false, kTypeOption},
        {"usage", kGetParameterUsage, kSlits, false, kUsageStandard},
        {"short name", kGetPluginShortName, 0, false, 0},
        {"initialise", kInitialiseV2, 0, false, kSuccess},
        {"elements of a range parameter", kGetNumParameterElements, kSlits, false, 1},
        {"elements of a range parameter, instance", kGetNumParameterElements, kSlits, true, 1},
        {"elements of Material", kGetNumParameterElements, kMaterial, false, 12},
        {"elements of Material, instance", kGetNumParameterElements, kMaterial, true, 12},
        {"visibility", kGetParameterVisibility, kSlits, false, 1},
        {"visibility, instance", kGetParameterVisibility, kSlits, true, 1},
        {"file extensions", kGetNumFileParameterExtensions, kSlits, false, 0},
        {"file extension", kGetFileParameterExtension, pointerTo(&firstElement), false, 0},
        {"separators", kGetNumElementSeparators, kSlits, false, 0},
        {"separator index", kGetSeparatorElementIndex, pointerTo(&firstElement), false, kFail},
        {"input 0", kGetInputStatus, 0, true, 1},
        {"input 1", kGetInputStatus, 1, true, kFail},
        {"set time", kSetTime, pointerTo(&seconds), true, kSuccess},
        {"connect", kConnect, 0, true, kSuccess},
        {"disconnect", kDisconnect, 0, true, kSuccess},
        {"resize", kResize, pointerTo(&viewport), true, kSuccess},
        {"beat info", kSetBeatInfo, pointerTo(&beat), true, kSuccess},
        {"host info", kSetHostInfo, pointerTo(&hostInfo), true, kSuccess},
        {"sample rate", kSetSampleRate, 48000, true, kSuccess},
        {"enable top-left orientation", kEnablePluginCap, kCapTopLeftTextureOrientation, true, kFail},
        {"enable host time", kEnablePluginCap, kCapSetTime, true, kFail},
    }, instance);
    // Enabling never changes what the plug-in supports.
    EXPECT_EQ(raw(kGetPluginCaps, kCapTopLeftTextureOrientation), 0u);
}

// Every request carries well-formed input, so the null handle is the only reason left for a
// failure. The checks after the table then look for side effects.
TEST(CodeTable, InstanceCodesFailForNullHandleWithoutEffect)
{
    Host host;
    // 300 differs from the default of 110, and the 0.5 below from the element default of 0.0, so a
    // write that reached the shared records would show in the checks at the end.
    SetParameterStruct set{kSlits, 0, mixedFromFloat(300.0f)};
    SetParameterElementValueStruct element{kSlits, 0, mixedFromFloat(0.5f)};
    double seconds = 1.0;
    FFGLViewportStruct viewport{0, 0, 16, 16};
    SetBeatinfoStruct beat{90.0f, 0.5f};
    SetHostinfoStruct hostInfo{"h", "1"};
    // 55 is a marker: a call that filled in the event count would overwrite it. The '#' characters
    // do the same for the name buffer.
    GetParamEventsStruct events{55, 0, nullptr};
    std::array<char, 16> name;
    name.fill('#');
    GetStringStruct displayName{kMotionSens, 0, name.data(), 16, 0};
    hostkit::ffgl::FFGLTextureStruct texture{16, 16, 16, 16, 0};
    hostkit::ffgl::FFGLTextureStruct* textures[1] = {&texture};
    // A complete frame request with one input texture, so missing input can't be what makes
    // processing fail.
    ProcessOpenGLStruct frame{1, 0, textures, 0, 0};

    expectRows({
        {"display", kGetParameterDisplay, kSlits, false, kFailAnswer},
        {"set parameter", kSetParameter, pointerTo(&set), false, kFailAnswer},
        {"get parameter", kGetParameter, kSlits, false, kFailAnswer},
        {"input status", kGetInputStatus, 0, false, kFailAnswer},
        {"process", kProcessOpenGL, pointerTo(&frame), false, kFailAnswer},
        {"deinstantiate", kDeinstantiateGL, 0, false, kFailAnswer},
        {"set time", kSetTime, pointerTo(&seconds), false, kFailAnswer},
        {"connect", kConnect, 0, false, kFailAnswer},
        {"disconnect", kDisconnect, 0, false, kFailAnswer},
        {"resize", kResize, pointerTo(&viewport), false, kFailAnswer},
        {"set element value", kSetParameterElementValue, pointerTo(&element), false, kFailAnswer},
        {"beat info", kSetBeatInfo, pointerTo(&beat), false, kFailAnswer},
        {"host info", kSetHostInfo, pointerTo(&hostInfo), false, kFailAnswer},
        {"sample rate", kSetSampleRate, 44100, false, kFailAnswer},
        {"events", kGetParameterEvents, pointerTo(&events), false, kFailAnswer},
        {"enable capability", kEnablePluginCap, kCapTopLeftTextureOrientation, false, kFailAnswer},
        {"display name", kGetParameterDisplayName, pointerTo(&displayName), false, kFailAnswer},
    }, 0);

    // Nothing reached the plug-in's records or the host's buffers.
    EXPECT_EQ(plugin().parameterDefaultFloat(kSlits), 110.0f);
    EXPECT_EQ(plugin().parameterElementDefaultFloat(0, kSlits, 0), 0.0f);
    EXPECT_EQ(events.numEvents, 55u);
    EXPECT_EQ(std::string(name.data(), name.size()), std::string(16, '#'));
    // An instance made after the refused calls must start from the default, which shows that the
    // 300 was not kept for later instances.
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(plugin().getParameterFloat(instance, kSlits), 110.0f);
}

// Requests that need an instance get a live one, so the null input is the only fault. Codes whose
// answer is a pointer, such as the element name, return null; the others return the fail value.
TEST(CodeTable, NullInputPointersAnswerFailOrNull)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);

    expectRows({
        {"set parameter", kSetParameter, 0, true, kFailAnswer},
        {"process", kProcessOpenGL, 0, true, kFailAnswer},
        {"instantiate", kInstantiateGL, 0, false, kFailAnswer},
        {"set time", kSetTime, 0, true, kFailAnswer},
        {"resize", kResize, 0, true, kFailAnswer},
        {"set element value", kSetParameterElementValue, 0, true, kFailAnswer},
        {"beat info", kSetBeatInfo, 0, true, kFailAnswer},
        {"host info", kSetHostInfo, 0, true, kFailAnswer},
        {"events", kGetParameterEvents, 0, true, kFailAnswer},
        {"display name", kGetParameterDisplayName, 0, true, kFailAnswer},
        {"range", kGetRange, 0, false, kFailAnswer},
        {"thumbnail", kGetThumbnail, 0, false, kFailAnswer},
        {"group", kGetParameterGroup, 0, false, kFailAnswer},
        {"element name", kGetParameterElementName, 0, false, 0},
        {"element name, instance", kGetParameterElementName, 0, true, 0},
        {"element default", kGetParameterElementDefault, 0, false, kFailAnswer},
        {"element default, instance", kGetParameterElementDefault, 0, true, kFailAnswer},
        {"file extension", kGetFileParameterExtension, 0, false, 0},
        {"separator index", kGetSeparatorElementIndex, 0, false, kFailAnswer},
    }, instance);

    // The refused set calls must leave the instance's value at its default.
    EXPECT_EQ(plugin().getParameterFloat(instance, kSlits), 110.0f);
}

// An index equal to the parameter count (or an element equal to the element
// count) is unknown; each code answers its own neutral value.
TEST(CodeTable, IndexAtCountIsUnknown)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    // Valid indexes run from 0 to n - 1, so n is the first unknown one.
    const uint32_t n = kParameterCount;
    GetParameterElementNameStruct unknownParameter{n, 0};
    // Slits has one element, so element 1 is its first unknown one. Material has 12, so there it
    // is element 12.
    GetParameterElementNameStruct elementAtCount{kSlits, 1};
    GetParameterElementNameStruct optionAtCount{kMaterial, 12};
    SetParameterStruct set{n, 0, mixedFromFloat(0.5f)};
    SetParameterElementValueStruct setUnknown{n, 0, mixedFromFloat(0.5f)};
    SetParameterElementValueStruct setElementAtCount{kSlits, 1, mixedFromFloat(0.5f)};

    // Neutral answers differ by code: names are null, extension and separator counts are 0, and
    // most others fail. Reading an unknown parameter gives 0, the bits of 0.0f, so a host can't
    // tell it from a real zero. Element requests are tried both with an unknown parameter and with
    // a known parameter whose element is out of range.
    expectRows({
        {"name", kGetParameterName, n, false, 0},
        {"type", kGetParameterType, n, false, kFailAnswer},
        {"default", kGetParameterDefault, n, false, kFailAnswer},
        {"usage", kGetParameterUsage, n, false, kFailAnswer},
        {"element count", kGetNumParameterElements, n, false, kFailAnswer},
        {"element count, instance", kGetNumParameterElements, n, true, kFailAnswer},
        {"visibility", kGetParameterVisibility, n, false, kFailAnswer},
        {"visibility, instance", kGetParameterVisibility, n, true, kFailAnswer},
        {"file extensions", kGetNumFileParameterExtensions, n, false, 0},
        {"separators", kGetNumElementSeparators, n, false, 0},
        {"element name", kGetParameterElementName, pointerTo(&unknownParameter), false, 0},
        {"element default", kGetParameterElementDefault, pointerTo(&unknownParameter), false, kFailAnswer},
        {"file extension", kGetFileParameterExtension, pointerTo(&unknownParameter), false, 0},
        {"separator index", kGetSeparatorElementIndex, pointerTo(&unknownParameter), false, kFailAnswer},
        {"display", kGetParameterDisplay, n, true, kFailAnswer},
        {"get parameter (float path, 0.0)", kGetParameter, n, true, 0},
        {"set parameter", kSetParameter, pointerTo(&set), true, kFailAnswer},
        {"set element value", kSetParameterElementValue, pointerTo(&setUnknown), true, kFailAnswer},
        {"element name at element count", kGetParameterElementName, pointerTo(&elementAtCount), false, 0},
        {"element name at option count", kGetParameterElementName, pointerTo(&optionAtCount), true, 0},
        {"element default at element count", kGetParameterElementDefault, pointerTo(&elementAtCount), true,
         kFailAnswer},
        {"set element at element count", kSetParameterElementValue, pointerTo(&setElementAtCount), true,
         kFailAnswer},
    }, instance);

    // Starting both at 7 proves that the call wrote them. Unlike the type or default request, the
    // range request succeeds for an unknown index and reports 0 to 1.
    float min = 7.0f, max = 7.0f;
    EXPECT_EQ(plugin().range(n, min, max), kSuccess);
    EXPECT_EQ(min, 0.0f);
    EXPECT_EQ(max, 1.0f);

    // The text copies answer success with the empty text: nothing is written.
    std::array<char, 16> group, displayName;
    // Filling the buffers with '#' makes any written byte visible, a lone terminator included.
    group.fill('#');
    displayName.fill('#');
    EXPECT_EQ(plugin().parameterGroup(n, group.data(), 16), kSuccess);
    EXPECT_EQ(plugin().parameterDisplayName(instance, n, displayName.data(), 16), kSuccess);
    EXPECT_EQ(std::string(group.data(), 16), std::string(16, '#'));
    EXPECT_EQ(std::string(displayName.data(), 16), std::string(16, '#'));
}

TEST(CodeTable, ThumbnailWritesZeroSizeAndFails)
{
    // The values 1 to 4 are markers. The call has to set the size to zero although it answers
    // fail, and must leave the pixels alone.
    uint32_t pixels[4] = {1, 2, 3, 4};
    GetThumbnailStruct request{8, 8, pixels};
    EXPECT_EQ(raw(kGetThumbnail, pointerTo(&request)), kFailAnswer);
    EXPECT_EQ(request.width, 0u);
    EXPECT_EQ(request.height, 0u);
    EXPECT_EQ(pixels[0], 1u);
    EXPECT_EQ(pixels[3], 4u);
}

TEST(CodeTable, GroupTextsAreEmpty)
{
    std::array<char, 16> buffer;
    buffer.fill('#');
    // A buffer of size 0 is an error even though the group text is empty; with room for 16 bytes
    // the same request succeeds.
    EXPECT_EQ(plugin().parameterGroup(kSlits, buffer.data(), 0), kFail);
    // The buffer is not refilled between parameters, so the single check after the loop catches a
    // write made for any of them.
    for (uint32_t index = 0; index < kParameterCount; ++index)
        EXPECT_EQ(plugin().parameterGroup(index, buffer.data(), 16), kSuccess) << "parameter " << index;
    EXPECT_EQ(std::string(buffer.data(), 16), std::string(16, '#'));
}

// The copy takes min(length, size) bytes and never adds a terminator.
TEST(CodeTable, DisplayNameCopiesAtMostTheBufferSize)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    // "Motion Sens" has 11 characters. Sizes 64 and 11 both copy all 11 and leave 9 of the 20
    // compared bytes as '#'; size 6 cuts the text to "Motion", leaving 14, and still counts as
    // success. Only size 0 fails.
    const struct {
        uint32_t size;
        uint32_t result;
        std::string written;  // the first 20 bytes afterwards
    } cases[] = {
        {64, kSuccess, "Motion Sens#########"},
        {11, kSuccess, "Motion Sens#########"},
        {6, kSuccess, "Motion##############"},
        {0, kFail, "####################"},
    };
    for (const auto& c : cases) {
        // A fresh buffer for each case keeps earlier text from hiding a short copy. It holds 64
        // bytes, the largest size passed, so the size given to the plug-in never exceeds the real
        // space.
        std::array<char, 64> buffer;
        buffer.fill('#');
        EXPECT_EQ(plugin().parameterDisplayName(instance, kMotionSens, buffer.data(), c.size), c.result)
            << "size " << c.size;
        EXPECT_EQ(std::string(buffer.data(), 20), c.written) << "size " << c.size;
    }
}

// No initialise call comes first: the count request itself has to create the prototype. Asking for
// the last parameter's name then shows that the list is filled to its end.
TEST(Lifecycle, NumParametersBeforeInitialiseCreatesThePrototype)
{
    EXPECT_EQ(raw(kGetNumParameters, 0), kParameterCount);
    EXPECT_STREQ(plugin().parameterName(kParameterCount - 1), "Render_Scale");
}

// Here instantiation comes without an initialise call. The instance must know its display names,
// and the count must be complete afterwards.
TEST(Lifecycle, InstantiateBeforeInitialiseCreatesThePrototype)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    EXPECT_EQ(plugin().parameterDisplayName(instance, kMotionSens), "Motion Sens");
    EXPECT_EQ(raw(kGetNumParameters, 0), kParameterCount);
}

TEST(Lifecycle, InitialiseTwiceSucceeds)
{
    // The plain code is refused even here, where it would be the natural first call; only the V2
    // code initialises. Repeating that one must succeed and leave the parameter count unchanged.
    EXPECT_EQ(raw(kInitialise, 0), kFailAnswer);
    EXPECT_EQ(raw(kInitialiseV2, 0), kSuccess);
    EXPECT_EQ(raw(kInitialiseV2, 0), kSuccess);
    EXPECT_EQ(raw(kGetNumParameters, 0), kParameterCount);
}

// Deinitialise drops the prototype only: live instances keep working, and the
// next question re-creates the prototype.
TEST(Lifecycle, DeinitialiseThenQueriesRecreateThePrototype)
{
    Host host;
    const uintptr_t instance = host.instantiate();
    ASSERT_NE(instance, 0u);
    // 300 is neither the default nor a value the prototype reports, so the later reads can tell
    // the instance's own state from a re-created prototype.
    ASSERT_EQ(plugin().setParameterFloat(instance, kSlits, 300.0f), kSuccess);

    EXPECT_EQ(raw(kDeinitialise, 0), kSuccess);
    EXPECT_EQ(plugin().getParameterFloat(instance, kSlits), 300.0f);
    EXPECT_EQ(plugin().parameterDisplayName(instance, kMotionSens), "Motion Sens");

    // This question brings the prototype back. Its default must be 110 again and not the
    // instance's 300, since values set on an instance don't belong to the prototype.
    EXPECT_EQ(raw(kGetNumParameters, 0), kParameterCount);
    EXPECT_STREQ(plugin().parameterName(kSlits), "Slits");
    EXPECT_EQ(plugin().parameterDefaultFloat(kSlits), 110.0f);
    EXPECT_EQ(raw(kGetPluginCaps, kCapMaximumInputFrames), 1u);

    // After a second drop the instance is also written to, not just read. The option is set by its
    // element index as a float, so 2.0 selects element 2.
    EXPECT_EQ(raw(kDeinitialise, 0), kSuccess);
    EXPECT_EQ(plugin().setParameterFloat(instance, kMaterial, 2.0f), kSuccess);
    EXPECT_EQ(plugin().getParameterFloat(instance, kMaterial), 2.0f);
    // No request comes between these two calls, so the second finds no prototype to drop and must
    // still answer success.
    EXPECT_EQ(raw(kDeinitialise, 0), kSuccess);
    EXPECT_EQ(raw(kDeinitialise, 0), kSuccess);
}

}  // namespace
}  // namespace host_tests
