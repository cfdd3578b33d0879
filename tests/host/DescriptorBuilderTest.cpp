// Building and registering a descriptor, and the factory behind it. Every
// registration here runs in a child process: registering replaces the one
// descriptor of the process, which belongs to the effect.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ffglqs/Plugin.h"
#include "host/PluginDescriptor.h"
#include "host/PluginEntry.h"

#include "hostkit/GLContext.h"

namespace {

using namespace ffglqs;

// Each test here starts a child process that registers a plug-in, sends plugMain codes and prints
// the answers to stderr, which the parent matches with EXPECT_EXIT. The exception is the direct
// factory test, which calls createInstance and registers nothing. Small Plugin subclasses stand in
// for an effect, and file-level variables steer their constructors, since the factory is passed as
// a bare function pointer. Inputs are built by the helpers below, and most answers are read back
// as full 64-bit values.
FFMixed uintInput(FFUInt32 value)
{
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

FFMixed pointerInput(const void* p)
{
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

// Returns the whole pointer-sized answer instead of UIntValue, so anything left in the upper half
// changes the printed number and breaks the match.
uint64_t call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr)
{
    return reinterpret_cast<uintptr_t>(dispatchPlugMain(code, input, instance).PointerValue);
}

std::string hex(const void* data, size_t size)
{
    std::string text;
    // Two hex digits plus the terminator that snprintf writes.
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        // Reading through unsigned char keeps bytes from 0x80 up from being sign-extended when
        // they are passed to %02x.
        std::snprintf(byte, sizeof byte, "%02x", static_cast<const unsigned char*>(data)[i]);
        text += byte;
    }
    return text;
}

struct OneParameter : Plugin {
    OneParameter() : Plugin(false) { addParam(ParamRange::create("level", 0.5f, {0.0f, 1.0f})); }
};

// Child: registers, asks FF_GET_INFO and prints the 32 bytes it points at.
void printInfoOf(const PluginRegistration& registration)
{
    // The child ends in std::exit, so this registration never reaches the parent, where the effect
    // stays registered.
    registerPlugin(registration, &createInstance<OneParameter>);
    const void* info = dispatchPlugMain(FF_GET_INFO, uintInput(0), nullptr).PointerValue;
    // Death tests match stderr only, so the answer has to go there. A null answer prints a word
    // that no expected hex string contains.
    std::fprintf(stderr, "info=%s\n", info ? hex(info, 32).c_str() : "null");
    std::exit(0);
}

// The identifier field holds 4 bytes and the name field 16, both without a terminator. Longer text
// is cut ("WXYZQ" becomes 57 58 59 5a) and shorter text is padded with zeros ("AB" becomes 41 42
// 00 00). A name of exactly 16 characters fills its field completely.
TEST(DescriptorBuilder, IdentifierAndNameFieldsAreCopiedByteByByte)
{
    // The threadsafe style runs the test binary again for each child instead of only forking, so
    // the child starts with fresh globals and repeats this test up to the EXPECT_EXIT it was
    // started for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* identifier;
        const char* name;
        const char idField[4];
        const char nameField[16];
    } cases[] = {
        {"WXYZQ", "Sixteen chars!!!", {'W', 'X', 'Y', 'Z'}, {'S', 'i', 'x', 't', 'e', 'e', 'n', ' ', 'c', 'h', 'a', 'r', 's', '!', '!', '!'}},
        {"AB", "x", {'A', 'B', 0, 0}, {'x'}},
        {"R7K2", "A name longer than sixteen", {'R', '7', 'K', '2'}, {'A', ' ', 'n', 'a', 'm', 'e', ' ', 'l', 'o', 'n', 'g', 'e', 'r', ' ', 't', 'h'}},
        {"", "", {}, {}},
    };
    for (const auto& c : cases) {
        // API 2.1, the two fields, type 0 (effect).
        unsigned char expected[32] = {2, 0, 0, 0, 1, 0, 0, 0};
        // The two 4-byte version numbers fill bytes 0 to 7, the identifier 8 to 11 and the name 12
        // to 27. Bytes 28 to 31 keep the zero type from the initialiser.
        std::memcpy(expected + 8, c.idField, 4);
        std::memcpy(expected + 12, c.nameField, 16);
        const PluginRegistration registration{c.identifier, c.name, "", "", 1, 0};
        EXPECT_EXIT(printInfoOf(registration), testing::ExitedWithCode(0), "info=" + hex(expected, 32) + "\n")
            << "identifier \"" << c.identifier << "\", name \"" << c.name << "\"";
    }
}

void printExtendedInfo()
{
    registerPlugin(PluginRegistration{"ABCD", "Other", "what it does", "who made it", 3, 4},
                   &createInstance<OneParameter>);
    // Held as a char pointer so that the +32 below steps in bytes, past the 32-byte info struct.
    const char* info = static_cast<const char*>(dispatchPlugMain(FF_GET_INFO, uintInput(0), nullptr).PointerValue);
    const auto* ext = static_cast<const PluginExtendedInfoStruct*>(
        dispatchPlugMain(FF_GET_EXTENDED_INFO, uintInput(0), nullptr).PointerValue);
    std::fprintf(stderr, "follows=%d version=%u.%u description=%s about=%s size=%u block=%p\n",
                 reinterpret_cast<const char*>(ext) == info + 32, ext->PluginMajorVersion, ext->PluginMinorVersion,
                 ext->Description, ext->About, ext->FreeFrameExtendedDataSize, ext->FreeFrameExtendedDataBlock);
    std::exit(0);
}

// The registration uses 3 and 4 as versions and different texts for the description and the about
// field, so swapped fields would show. The expected text is a regular expression, hence the
// escaped parentheses around nil, which is how glibc prints a null pointer.
TEST(DescriptorBuilder, ExtendedInfoCarriesTheRegistration)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(printExtendedInfo(), testing::ExitedWithCode(0),
                "follows=1 version=3.4 description=what it does about=who made it size=0 block=\\(nil\\)");
}

// Read by the constructor of FailingWhileAsked each time it runs, so a test can switch the same
// factory between failing and working.
bool failConstruction = false;

struct FailingWhileAsked : Plugin {
    FailingWhileAsked() : Plugin(false)
    {
        // The throw comes before any parameter is added. It has to be caught inside
        // createInstance, which reports it as a result code.
        if (failConstruction)
            throw std::bad_alloc();
        addParam(ParamRange::create("level", 0.5f, {0.0f, 1.0f}));
    }
};

// Calls the factory directly and registers nothing, so it can run in the test process itself.
TEST(Factory, ConstructionFailureAnswersFail)
{
    failConstruction = true;
    // A non-null start value, so the null seen after the failure must have been written by the
    // factory. It is never dereferenced.
    CFFGLPlugin* out = reinterpret_cast<CFFGLPlugin*>(uintptr_t{1});
    EXPECT_EQ(createInstance<FailingWhileAsked>(&out), FF_FAIL);
    EXPECT_EQ(out, nullptr);

    failConstruction = false;
    EXPECT_EQ(createInstance<FailingWhileAsked>(&out), FF_SUCCESS);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->getNumParams(), 1u);
    // No dispatcher knows this object, so the test owns it and has to delete it.
    delete out;
}

// Child: every prototype question while the factory fails, then one after it
// recovers.
void printAnswersWithFailingFactory()
{
    // The expected string in the test below lists the codes in the order of this table, so a new
    // entry here needs one there at the same place.
    registerPlugin(PluginRegistration{"FAIL", "Failing", "", "", 1, 0}, &createInstance<FailingWhileAsked>);
    failConstruction = true;
    // Both bounds start at 7, and the struct only has to be a valid target, because the answer
    // code is what gets checked.
    GetRangeStruct range{0, {7.0f, 7.0f}};
    GetParameterElementNameStruct element{0, 0};
    char buffer[16] = {};
    GetStringStruct group{0, buffer, 16};
    FFGLViewportStruct viewport{0, 0, 8, 8};
    const struct {
        FFUInt32 code;
        FFMixed input;
    } calls[] = {
        {FF_INITIALISE_V2, uintInput(0)},
        {FF_GET_NUM_PARAMETERS, uintInput(0)},
        {FF_GET_PARAMETER_NAME, uintInput(0)},
        {FF_GET_PARAMETER_DEFAULT, uintInput(0)},
        {FF_GET_PARAMETER_TYPE, uintInput(0)},
        {FF_GET_PLUGIN_CAPS, uintInput(FF_CAP_SET_TIME)},
        {FF_GET_RANGE, pointerInput(&range)},
        {FF_GET_PLUGIN_SHORT_NAME, uintInput(0)},
        {FF_GET_NUM_ELEMENT_SEPARATORS, uintInput(0)},
        {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, uintInput(0)},
        {FF_GET_PARAMETER_GROUP, pointerInput(&group)},
        {FF_GET_NUM_PARAMETER_ELEMENTS, uintInput(0)},
        {FF_GET_PARAMETER_ELEMENT_NAME, pointerInput(&element)},
        {FF_GET_PARAMETER_ELEMENT_DEFAULT, pointerInput(&element)},
        {FF_INSTANTIATE_GL, pointerInput(&viewport)},
    };
    std::string answers;
    // Each pair ends with a space and the format string adds another, which is why the expected
    // text has two spaces before "prototype=0".
    for (const auto& c : calls)
        answers += std::to_string(c.code) + ":" + std::to_string(call(c.code, c.input)) + " ";
    std::fprintf(stderr, "answers=%s prototype=%d\n", answers.c_str(), prototypeInstanceForInspection() != nullptr);

    // The failure must not be remembered: the same question now builds the prototype and answers
    // 1, the single "level" parameter.
    failConstruction = false;
    const uint64_t retried = call(FF_GET_NUM_PARAMETERS, uintInput(0));
    std::fprintf(stderr, "retry=%llu prototype=%d\n", static_cast<unsigned long long>(retried),
                 prototypeInstanceForInspection() != nullptr);
    std::exit(0);
}

// Questions answered with text (5, 33 and 35) and the separator count (47) give 0, a null pointer
// or an empty count. The others give FF_FAIL. No prototype may exist afterwards.
TEST(Factory, FailedPrototypeCreationFailsEveryQuestionAndIsRetried)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string fail = std::to_string(FF_FAIL);
    const std::string expected = "answers=34:" + fail + " 4:" + fail + " 5:0 6:" + fail + " 15:" + fail +
                                 " 10:" + fail + " 41:" + fail + " 33:0 47:0 43:" + fail + " 50:" + fail +
                                 " 31:" + fail + " 35:0 36:" + fail + " 18:" + fail +
                                 "  prototype=0\nretry=1 prototype=1";
    EXPECT_EXIT(printAnswersWithFailingFactory(), testing::ExitedWithCode(0), expected);
}

// The first object the factory makes becomes the prototype; later ones
// declare other defaults, so an instance only holds the prototype's defaults
// if instantiation copied them over.
int constructions = 0;

struct DivergingDefaults : Plugin {
    DivergingDefaults() : Plugin(false)
    {
        // The post-increment makes this true for the first construction in the process only. It
        // relies on the child starting with the counter at 0.
        const bool prototype = constructions++ == 0;
        // Both defaults lie inside the range 0 to 10, so a printed 4 can only come from the
        // prototype and 9 would mean that nothing was copied.
        addParam(ParamRange::create("level", prototype ? 4.0f : 9.0f, {0.0f, 10.0f}));
        addParam(ParamText::create("label", prototype ? "proto" : "other"));
        addParam(ParamOption::create("mode", {{"a"}, {"b"}, {"c"}}, prototype ? 2 : 0));
        addParam(ParamFile::create("image", {".png"}, prototype ? "p.png" : "o.png"));
    }
    // Names CFFGLPlugin directly, so the call goes past Plugin to the base implementation.
    FFResult initGL(const FFGLViewportStruct* viewport) override { return CFFGLPlugin::initGL(viewport); }
};

void printInstantiatedValues()
{
    registerPlugin(PluginRegistration{"DFLT", "Defaults", "", "", 1, 0}, &createInstance<DivergingDefaults>);
    hostkit::GLContext context;
    // The context has to be current before FF_INSTANTIATE_GL is sent and stay so until the
    // instance is gone.
    context.makeCurrent();
    const FFGLViewportStruct viewport{0, 0, 8, 8};
    FFInstanceID instance = dispatchPlugMain(FF_INSTANTIATE_GL, pointerInput(&viewport), nullptr).PointerValue;
    // A failed instantiation can show up as null or as FF_FAIL in pointer form, so both are ruled
    // out before the value is used as an object. Exit code 1 then fails the test in the parent.
    if (!instance || reinterpret_cast<uintptr_t>(instance) == FF_FAIL) {
        std::fprintf(stderr, "instantiate failed\n");
        std::exit(1);
    }
    auto* plugin = static_cast<CFFGLPlugin*>(instance);
    std::fprintf(stderr, "level=%g label=%s mode=%g image=%s\n", plugin->getFloatParameter(0),
                 plugin->getTextParameter(1), plugin->getFloatParameter(2), plugin->getTextParameter(3));

    // Text goes through the text path because the prototype's record says so.
    const char* sent = "sent";
    SetParameterStruct set{1, pointerInput(sent)};
    const uint64_t setResult = call(FF_SET_PARAMETER, pointerInput(&set), instance);
    const char* got = static_cast<const char*>(dispatchPlugMain(FF_GET_PARAMETER, uintInput(1), instance).PointerValue);
    // A null text pointer is accepted and empties the parameter. The brackets in the output make
    // the empty string visible.
    SetParameterStruct clear{3, pointerInput(nullptr)};
    const uint64_t clearResult = call(FF_SET_PARAMETER, pointerInput(&clear), instance);
    const char* cleared =
        static_cast<const char*>(dispatchPlugMain(FF_GET_PARAMETER, uintInput(3), instance).PointerValue);
    // Asked without an instance, so it reads the prototype. It still answers "proto" after the
    // instance was set to "sent", which shows that the two do not share their text.
    const char* published =
        static_cast<const char*>(dispatchPlugMain(FF_GET_PARAMETER_DEFAULT, uintInput(1), nullptr).PointerValue);
    std::fprintf(stderr, "set=%llu got=%s clear=%llu cleared=[%s] default=%s display=%llx\n",
                 static_cast<unsigned long long>(setResult), got, static_cast<unsigned long long>(clearResult),
                 cleared, published,
                 static_cast<unsigned long long>(call(FF_GET_PARAMETER_DISPLAY, uintInput(1), instance)));
    // Sent explicitly because std::exit does not unwind this function. The instance is gone after
    // this call, so plugin must not be used again.
    std::fprintf(stderr, "deinstantiate=%llu\n",
                 static_cast<unsigned long long>(call(FF_DEINSTANTIATE_GL, uintInput(0), instance)));
    std::exit(0);
}

TEST(Factory, InstantiateCopiesThePrototypesDefaultsAndTextTakesTheTextPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the copy the first line would read level=9 label=other mode=0 image=o.png. The
    // newline after display=ffffffff makes any extra upper digits fail the match.
    EXPECT_EXIT(printInstantiatedValues(), testing::ExitedWithCode(0),
                "level=4 label=proto mode=2 image=p.png\n"
                "set=0 got=sent clear=0 cleared=\\[\\] default=proto display=ffffffff\n"
                "deinstantiate=0");
}

}  // namespace
