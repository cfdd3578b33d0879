// The parameter-information records: what each registration variant stores,
// what Plugin::addParam publishes for each parameter class, and how record
// changes raise events.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ffglqs/Plugin.h"
#include "host/FFGLPluginManager.h"

namespace {

using namespace ffglqs;

// The registration variants are for derived classes only.
struct Records : CFFGLPluginManager {
    // The using declarations below make the inherited functions public without changing them, so
    // the tests run the base class code itself. A Records object starts with no parameters.
    Records() : CFFGLPluginManager(false) {}
    using CFFGLPluginManager::setBoolParamInfo;
    using CFFGLPluginManager::setBufferParamInfo;
    using CFFGLPluginManager::setFileParamInfo;
    using CFFGLPluginManager::setOptionParamInfo;
    using CFFGLPluginManager::setParamInfo;
    using CFFGLPluginManager::setTextParamInfo;
};

// The expected fields that differ between variants. The elements and extensions members are list
// sizes, and defaultText stays empty for records that have no text default.
struct Published {
    FFUInt32 type;
    float defaultValue;
    size_t elements;
    FFUInt32 usage;
    std::string defaultText;
    size_t extensions;
};

// Fits only freshly registered records: it expects the range 0 to 1 and elements without name or
// value. A record whose range or elements were filled in later would fail here.
void expectRecord(const ParamInfo& info, const Published& p)
{
    EXPECT_EQ(info.type, p.type);
    // Compared exactly, since the stored value is either the one passed in or a clamp limit.
    EXPECT_EQ(info.defaultValue, p.defaultValue);
    EXPECT_EQ(info.elements.size(), p.elements);
    EXPECT_EQ(info.usage, p.usage);
    EXPECT_EQ(info.defaultText, p.defaultText);
    EXPECT_EQ(info.fileExtensions.size(), p.extensions);
    // Common initial state of every record.
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(info.range.min, 0.0f);
    EXPECT_EQ(info.range.max, 1.0f);
    EXPECT_EQ(info.pendingEvents, 0u);
    EXPECT_TRUE(info.displayName.empty());
    EXPECT_TRUE(info.group.empty());
    for (const ParamInfo::Element& e : info.elements) {
        EXPECT_EQ(e.name, "");
        EXPECT_EQ(e.value, 0.0f);
    }
}

// Clamping to 0..1 applies to FF_TYPE_STANDARD alone: 1.5 is stored as 1 and -0.5 as 0, while an
// integer 7, an option 3 and a boolean -2 are kept. The element count depends on the function
// used: setParamInfo and text records get one, bool and file records none, and option and buffer
// records the number asked for.
TEST(ParamInfoRegistry, RegistrationVariants)
{
    const struct {
        const char* what;
        std::function<void(Records&)> registerRecord;
        Published expected;
    } cases[] = {
        {"standard above 1 clamps", [](Records& r) { r.setParamInfo(4, "p", FF_TYPE_STANDARD, 1.5f); },
         {FF_TYPE_STANDARD, 1.0f, 1, 0, "", 0}},
        {"standard below 0 clamps", [](Records& r) { r.setParamInfo(4, "p", FF_TYPE_STANDARD, -0.5f); },
         {FF_TYPE_STANDARD, 0.0f, 1, 0, "", 0}},
        {"standard inside", [](Records& r) { r.setParamInfo(4, "p", FF_TYPE_STANDARD, 0.25f); },
         {FF_TYPE_STANDARD, 0.25f, 1, 0, "", 0}},
        {"integer unclamped", [](Records& r) { r.setParamInfo(4, "p", FF_TYPE_INTEGER, 7.0f); },
         {FF_TYPE_INTEGER, 7.0f, 1, 0, "", 0}},
        {"option type unclamped", [](Records& r) { r.setParamInfo(4, "p", FF_TYPE_OPTION, 3.0f); },
         {FF_TYPE_OPTION, 3.0f, 1, 0, "", 0}},
        {"boolean unclamped", [](Records& r) { r.setParamInfo(4, "p", FF_TYPE_BOOLEAN, -2.0f); },
         {FF_TYPE_BOOLEAN, -2.0f, 1, 0, "", 0}},
        {"bool record", [](Records& r) { r.setBoolParamInfo(4, "p", FF_TYPE_BOOLEAN, true); },
         {FF_TYPE_BOOLEAN, 1.0f, 0, 0, "", 0}},
        {"option record", [](Records& r) { r.setOptionParamInfo(4, "p", 3, 2.0f); },
         {FF_TYPE_OPTION, 2.0f, 3, 0, "", 0}},
        {"buffer record", [](Records& r) { r.setBufferParamInfo(4, "p", 5, 1); },
         {FF_TYPE_BUFFER, 0.0f, 5, 1, "", 0}},
        {"text record", [](Records& r) { r.setTextParamInfo(4, "p", FF_TYPE_TEXT, "hello"); },
         {FF_TYPE_TEXT, 0.0f, 1, 0, "hello", 0}},
        {"file record", [](Records& r) { r.setFileParamInfo(4, "p", {".png", ".jpg"}, "a.png"); },
         {FF_TYPE_FILE, 0.0f, 0, 0, "a.png", 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new registry for each case, so the count of 1 below holds and no record carries over.
        Records records;
        c.registerRecord(records);
        ASSERT_EQ(records.getNumParams(), 1u);
        // The only record sits at position 0 but carries index 4, so this lookup also relies on
        // the stored index.
        const ParamInfo* info = records.findParamInfo(4);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, "p");
        expectRecord(*info, c.expected);
    }
}

// Records are found by the index they carry, not by their position; the
// first match wins.
TEST(ParamInfoRegistry, LookupComparesTheStoredIndex)
{
    // A repeated index is neither refused nor merged: both records are kept and counted, but
    // lookup reaches only the first. Asking for index 0 finds nothing although a record sits at
    // that position.
    Records records;
    records.setParamInfo(7, "first", FF_TYPE_STANDARD, 0.5f);
    records.setParamInfo(7, "second", FF_TYPE_STANDARD, 0.5f);
    EXPECT_EQ(records.findParamInfo(0), nullptr);
    ASSERT_NE(records.findParamInfo(7), nullptr);
    EXPECT_EQ(records.findParamInfo(7)->name, "first");

    // Changes to an unknown index do nothing at all.
    records.setParamRange(3, 5.0f, 6.0f);
    records.setParamDisplayName(3, "x", true);
    records.setParamVisibility(3, false, true);
    records.raiseParamEvent(3, 4);
    records.setParamElementInfo(3, 0, "x", 1.0f);
    // An unknown index must not create a record either, so the count stays at 2.
    EXPECT_EQ(records.getNumParams(), 2u);
    EXPECT_EQ(records.findParamInfo(7)->pendingEvents, 0u);
}

// An event needs both a changed text and the request to raise it. The text is stored even when no
// event is asked for, so a silent change is not reported later: the second step sends the same
// text with the request and raises nothing. The last step changes only the final letter, which a
// comparison of lengths alone would miss.
TEST(ParamInfoRegistry, DisplayNameRaisesAnEventOnlyOnARealChange)
{
    Records records;
    records.setParamInfo(0, "Motion_Sens", FF_TYPE_STANDARD, 0.5f);
    ParamInfo& info = *records.findParamInfo(0);

    const struct {
        const char* text;
        bool raiseEvent;
        uint64_t pending;
    } steps[] = {
        {"Motion Sens", false, 0},    // changed, but no refresh asked
        {"Motion Sens", true, 0},     // unchanged
        {"Motion Sense", true, 2},    // longer
        {"Motion Sense", true, 0},    // unchanged again
        {"Motion Sensx", true, 2},    // same length, other bytes
    };
    for (const auto& s : steps) {
        records.setParamDisplayName(0, s.text, s.raiseEvent);
        EXPECT_EQ(info.displayName, s.text);
        EXPECT_EQ(info.pendingEvents, s.pending) << s.text << (s.raiseEvent ? " raised" : "");
        // Pending flags stay set until something clears them, so each step starts from zero to
        // show its own effect.
        info.pendingEvents = 0;
    }
    // Going from a text to an empty one counts as a change too and raises flag 2.
    records.setParamDisplayName(0, "", true);
    EXPECT_EQ(info.pendingEvents, 2u);
}

// Records start out visible, so the first step changes nothing. Hiding raises flag 1 once, and
// hiding again raises nothing. The two silent steps still switch the state, which is why the last
// step is a real change and raises again.
TEST(ParamInfoRegistry, VisibilityRaisesAnEventOnlyOnAChange)
{
    Records records;
    records.setParamInfo(0, "p", FF_TYPE_STANDARD, 0.5f);
    ParamInfo& info = *records.findParamInfo(0);

    const struct {
        bool visible;
        bool raiseEvent;
        uint64_t pending;
    } steps[] = {
        {true, true, 0},   // already visible
        {false, true, 1},
        {false, true, 0},  // already hidden
        {true, false, 0},  // changed silently
        {false, false, 0},
        {true, true, 1},
    };
    for (const auto& s : steps) {
        records.setParamVisibility(0, s.visible, s.raiseEvent);
        EXPECT_EQ(info.visible, s.visible);
        EXPECT_EQ(info.pendingEvents, s.pending);
        info.pendingEvents = 0;
    }
}

TEST(ParamInfoRegistry, ElementsChangeOnlyOnOptionRecordsWithMatchingLists)
{
    Records records;
    records.setParamInfo(0, "plain", FF_TYPE_STANDARD, 0.5f);
    records.setOptionParamInfo(1, "choice", 2, 0.0f);
    // setOptionParamInfo only reserves the two elements, and their names and values are filled in
    // one by one here.
    records.setParamElementInfo(1, 0, "a", 0.0f);
    records.setParamElementInfo(1, 1, "b", 1.0f);
    records.setParamElementInfo(1, 2, "beyond", 2.0f);  // past the element count: ignored

    const ParamInfo& plain = *records.findParamInfo(0);
    const ParamInfo& choice = *records.findParamInfo(1);
    ASSERT_EQ(choice.elements.size(), 2u);
    EXPECT_EQ(choice.elements[1].name, "b");

    // A standard record has one element but is not an option, so it keeps its list and raises no
    // event.
    records.setParamElements(0, {"x", "y"}, {0.0f, 1.0f}, true);
    EXPECT_EQ(plain.elements.size(), 1u);
    EXPECT_EQ(plain.pendingEvents, 0u);

    // Three names with two values are rejected as a whole. The old list stays, with no partial
    // update and no event.
    records.setParamElements(1, {"x", "y", "z"}, {0.0f, 1.0f}, true);
    ASSERT_EQ(choice.elements.size(), 2u);
    EXPECT_EQ(choice.elements[0].name, "a");
    EXPECT_EQ(choice.pendingEvents, 0u);

    // A matching pair of lists replaces the old one and may have another length, here growing from
    // 2 to 3. Without the request no event is raised.
    records.setParamElements(1, {"x", "y", "z"}, {5.0f, 6.0f, 7.0f}, false);
    ASSERT_EQ(choice.elements.size(), 3u);
    EXPECT_EQ(choice.elements[2].name, "z");
    EXPECT_EQ(choice.elements[2].value, 7.0f);
    EXPECT_EQ(choice.pendingEvents, 0u);

    // Shrinking from 3 to 1 works the same way, and this time flag 8 reports the change.
    records.setParamElements(1, {"only"}, {9.0f}, true);
    ASSERT_EQ(choice.elements.size(), 1u);
    EXPECT_EQ(choice.elements[0].name, "only");
    EXPECT_EQ(choice.elements[0].value, 9.0f);
    EXPECT_EQ(choice.pendingEvents, 8u);
}

// What Plugin::addParam publishes for each parameter class.
TEST(ParamInfoRegistry, AddParamPublishesEachParameterClass)
{
    Plugin plugin(false);
    // Kept in a variable because the checks at the end ask for its index and its spectrum.
    auto fft = ParamFFT::create("spectrum", 16);
    // Indices follow the order of the addParam calls, as the numbers on the right show. A
    // parameter inserted in the middle shifts the later ones and the table below with them.
    plugin.addParam(ParamRange::create("Slits", 110.0f, {20.0f, 600.0f}));           // 0
    plugin.addParam(ParamRange::create("Amp", 0.8f, {0.0f, 1.0f}));                  // 1
    plugin.addParam(ParamRange::create("Low", -2.0f, {-5.0f, 5.0f}));                // 2
    plugin.addParam(ParamRange::create("Inside", 0.5f, {-5.0f, 5.0f}));              // 3
    plugin.addParam(ParamRange::createInteger("Count", 7, {0.0f, 10.0f}));           // 4
    // A plain Param has no range of its own, so its 1.5 is clamped to 1. The ranged parameters
    // above keep defaults outside 0..1, such as 110 and -2.
    plugin.addParam(Param::create("Plain", 1.5f));                                   // 5
    plugin.addParam(ParamOption::create("Mode", {{"No Motion", 4.0f}, {"Motion", 9.0f}}, 1));  // 6
    plugin.addParam(ParamBool::create("On", true));                                  // 7
    plugin.addParam(ParamText::create("Label", "hello"));                            // 8
    plugin.addParam(ParamFile::create("Image", {".png", ".jpg"}, "a.png"));          // 9
    plugin.addParam(fft);                                                            // 10
    // The type alone selects the kind of record: this is not a ParamFile, yet it gets a file
    // record, with no extensions and an empty default text. The next line does the same for text.
    plugin.addParam(Param::create("NotAFile", FF_TYPE_FILE, 0.0f));                  // 11
    plugin.addParam(Param::create("NotAText", FF_TYPE_TEXT, 0.0f));                  // 12
    plugin.addParam(ParamTrigger::create("Pulse"));                                  // 13

    // The ranges are listed apart because addParam publishes the real one, such as 20 to 600,
    // while the other classes keep 0 to 1. "On" has one element here, unlike a record made by
    // setBoolParamInfo, which has none.
    const struct {
        FFUInt32 index;
        const char* name;
        Published expected;
        float min, max;
    } cases[] = {
        {0, "Slits", {FF_TYPE_STANDARD, 110.0f, 1, 0, "", 0}, 20.0f, 600.0f},
        {1, "Amp", {FF_TYPE_STANDARD, 0.8f, 1, 0, "", 0}, 0.0f, 1.0f},
        {2, "Low", {FF_TYPE_STANDARD, -2.0f, 1, 0, "", 0}, -5.0f, 5.0f},
        {3, "Inside", {FF_TYPE_STANDARD, 0.5f, 1, 0, "", 0}, -5.0f, 5.0f},
        {4, "Count", {FF_TYPE_INTEGER, 7.0f, 1, 0, "", 0}, 0.0f, 10.0f},
        {5, "Plain", {FF_TYPE_STANDARD, 1.0f, 1, 0, "", 0}, 0.0f, 1.0f},
        {6, "Mode", {FF_TYPE_OPTION, 1.0f, 2, 0, "", 0}, 0.0f, 1.0f},
        {7, "On", {FF_TYPE_BOOLEAN, 1.0f, 1, 0, "", 0}, 0.0f, 1.0f},
        {8, "Label", {FF_TYPE_TEXT, 0.0f, 1, 0, "hello", 0}, 0.0f, 1.0f},
        {9, "Image", {FF_TYPE_FILE, 0.0f, 0, 0, "a.png", 2}, 0.0f, 1.0f},
        {10, "spectrum", {FF_TYPE_BUFFER, 0.0f, 16, 1, "", 0}, 0.0f, 1.0f},
        {11, "NotAFile", {FF_TYPE_FILE, 0.0f, 0, 0, "", 0}, 0.0f, 1.0f},
        {12, "NotAText", {FF_TYPE_TEXT, 0.0f, 1, 0, "", 0}, 0.0f, 1.0f},
        {13, "Pulse", {FF_TYPE_EVENT, 0.0f, 1, 0, "", 0}, 0.0f, 1.0f},
    };
    // Both lists must have the full length before the loop indexes into them.
    ASSERT_EQ(plugin.getNumParams(), std::size(cases));
    ASSERT_EQ(plugin.getParams().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamInfo* info = plugin.findParamInfo(c.index);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, c.name);
        // The record and the parameter object are kept in two lists, and the same index has to
        // lead to the same parameter in both.
        EXPECT_EQ(plugin.getParams()[c.index]->getName(), c.name);
        EXPECT_EQ(info->type, c.expected.type);
        EXPECT_EQ(info->defaultValue, c.expected.defaultValue);
        EXPECT_EQ(info->elements.size(), c.expected.elements);
        EXPECT_EQ(info->usage, c.expected.usage);
        EXPECT_EQ(info->defaultText, c.expected.defaultText);
        EXPECT_EQ(info->fileExtensions.size(), c.expected.extensions);
        EXPECT_EQ(info->range.min, c.min);
        EXPECT_EQ(info->range.max, c.max);
    }

    // Option elements are the labels valued with their index, not the
    // options' own values.
    const ParamInfo& mode = *plugin.findParamInfo(6);
    // The options were created with the values 4 and 9, but the published elements carry 0 and 1.
    // The default of 1 therefore selects "Motion".
    EXPECT_EQ(mode.elements[0].name, "No Motion");
    EXPECT_EQ(mode.elements[0].value, 0.0f);
    EXPECT_EQ(mode.elements[1].name, "Motion");
    EXPECT_EQ(mode.elements[1].value, 1.0f);
    EXPECT_EQ(plugin.findParamInfo(9)->fileExtensions[1], ".jpg");
    // The FFT parameter knows its own index.
    EXPECT_EQ(fft->index, 10u);
    // The spectrum is looked up through the parameter object, which has to be the one that was
    // added.
    EXPECT_NE(plugin.spectrumOf(fft), nullptr);
}

// One call adds several parameters: the hue group takes indices 1 to 4 and the RGB group 5 to 7,
// which makes 8 with the one before them. The first of a group keeps the bare name and the others
// get a suffix.
TEST(ParamInfoRegistry, ColourGroupsTakeConsecutiveIndices)
{
    Plugin plugin(false);
    plugin.addParam(Param::create("before", 0.5f));
    plugin.addHueColorParam("tint");
    plugin.addRGBColorParam("key");
    const struct {
        const char* name;
        FFUInt32 type;
        float value;
    } expected[] = {
        {"before", FF_TYPE_STANDARD, 0.5f},
        {"tint", FF_TYPE_HUE, 0.0f},
        {"tint_saturation", FF_TYPE_SATURATION, 0.0f},
        {"tint_brightness", FF_TYPE_BRIGHTNESS, 1.0f},
        {"tint_alpha", FF_TYPE_ALPHA, 1.0f},
        {"key", FF_TYPE_RED, 0.5f},
        {"key_green", FF_TYPE_GREEN, 0.5f},
        {"key_blue", FF_TYPE_BLUE, 0.5f},
    };
    ASSERT_EQ(plugin.getNumParams(), std::size(expected));
    for (FFUInt32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ParamInfo* info = plugin.findParamInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, expected[i].name);
        EXPECT_EQ(info->type, expected[i].type);
        EXPECT_EQ(info->defaultValue, expected[i].value);
        // The parameter's current value must start equal to the default published in its record.
        EXPECT_EQ(plugin.getParams()[i]->getValue(), expected[i].value);
    }
}

}  // namespace
