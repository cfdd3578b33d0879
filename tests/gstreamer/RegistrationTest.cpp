// The registry: which elements the plug-in registers, with which properties,
// as GStreamer's API and gst-inspect-1.0 show them, and how it copes with
// libraries that are no FFGL effect.

#include "hostkit/PluginLibrary.h"

#include "GstTestSupport.h"

#include <regex>

namespace {

using gst_testing::runCommand;
using gst_testing::TempFolder;
namespace ffgl = hostkit::ffgl;
namespace fs = std::filesystem;

// Tev Lumeridge's parameters as properties, in parameter order.
const char* const kTevProperties[] = {
    "slits",  "amp",         "freq",     "speed",        "glow",      "sat",    "volume-3d",   "mix",
    "motion-mode", "motion", "motion-sens", "motion-decay", "studio-3d", "debris", "collide", "ground",
    "material", "edge-smooth", "inertia", "scope",       "mask-source", "luma-key", "render-scale"};

// Creates one element by factory name and keeps it alive while a test reads the properties of its
// class. An unregistered factory leaves element null, so each test asserts on it before it calls
// property().
struct ElementClass {
    GstElement* element = nullptr;
    explicit ElementClass(const char* factory) {
        // GStreamer must be initialised before a factory can be looked up, so this comes before
        // the make call.
        gst_testing::ensureGstreamer();
        element = gst_element_factory_make(factory, nullptr);
    }
    ~ElementClass() {
        // A failed make leaves nothing to release, and gst_object_unref does not accept null.
        if (element)
            gst_object_unref(element);
    }
    // Searches the class, inherited properties included, and returns null for an unknown name. The
    // class keeps ownership of the spec, so callers don't free it. The element must not be null
    // here.
    GParamSpec* property(const char* name) const {
        return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
    }
};

// Squeezes runs of spaces and tabs to one space, so the expected texts don't depend on column
// padding. Newlines stay, because the search for property names uses them to find line starts.
std::string spaced(std::string text) {
    return std::regex_replace(text, std::regex("[ \t]+"), " ");
}

// Each property's nick, range, default and enum labels are what the plug-in
// publishes, read here independently through the ABI.
TEST(GstFfglRegistration, TevLumeridgeHasOneControllablePropertyPerParameter) {
    ElementClass tev("ffgl-tev-lumeridge");
    ASSERT_NE(tev.element, nullptr) << "ffgl-tev-lumeridge is not registered";
    hostkit::PluginLibrary library(TEV_PLUGIN_PATH);
    // The loop below uses a fixed 23 for both the plug-in's indexes and kTevProperties, so a
    // different count has to stop the test here.
    ASSERT_EQ(library.numParameters(), 23u);

    // One index selects both the property name and the plug-in's parameter, so kTevProperties has
    // to stay in parameter order.
    for (uint32_t index = 0; index < 23; ++index) {
        const char* name = kTevProperties[index];
        SCOPED_TRACE(name);
        GParamSpec* spec = tev.property(name);
        ASSERT_NE(spec, nullptr);
        EXPECT_TRUE(spec->flags & GST_PARAM_CONTROLLABLE);
        EXPECT_TRUE(spec->flags & G_PARAM_WRITABLE);
        std::string displayName = library.parameterName(index);
        // Nicks show spaces where the plug-in's names have underscores: "Volume_3D" is expected as
        // "Volume 3D".
        std::replace(displayName.begin(), displayName.end(), '_', ' ');
        EXPECT_EQ(g_param_spec_get_nick(spec), displayName);

        // Only option and standard parameters are expected. The else branch asserts the standard
        // type, so a parameter of another kind fails instead of going unchecked.
        if (library.parameterType(index) == ffgl::kTypeOption) {
            ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(spec));
            GEnumClass* options = G_PARAM_SPEC_ENUM(spec)->enum_class;
            const uint32_t count = library.numParameterElements(0, index);
            ASSERT_EQ(options->n_values, count);
            // g_enum_get_value looks up by value, not by position, so this also requires the
            // enum's values to be the element indices from 0 to count - 1.
            for (uint32_t element = 0; element < count; ++element)
                EXPECT_STREQ(g_enum_get_value(options, static_cast<gint>(element))->value_name,
                             library.parameterElementName(0, index, element));
            // The plug-in gives an option's default as a float holding the element index, hence
            // the cast before comparing.
            EXPECT_EQ(G_PARAM_SPEC_ENUM(spec)->default_value,
                      static_cast<gint>(library.parameterDefaultFloat(index)));
        } else {
            ASSERT_EQ(library.parameterType(index), ffgl::kTypeStandard);
            ASSERT_TRUE(G_IS_PARAM_SPEC_FLOAT(spec));
            float min = 0.0f, max = 0.0f;
            library.range(index, min, max);
            EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(spec)->minimum, min);
            EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(spec)->maximum, max);
            EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(spec)->default_value, library.parameterDefaultFloat(index));
        }
    }
    // bpm belongs to the element and not to the plug-in's 23 parameters, so the loop above doesn't
    // cover it.
    GParamSpec* bpm = tev.property("bpm");
    ASSERT_NE(bpm, nullptr);
    EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(bpm)->default_value, 120.0f);

    // Lookups by name can't reveal a surplus property. Counting the controllable ones over the
    // whole list, inherited properties included, does: 23 parameters plus bpm make 24.
    guint count = 0;
    GParamSpec** all = g_object_class_list_properties(G_OBJECT_GET_CLASS(tev.element), &count);
    int controllable = 0;
    for (guint i = 0; i < count; ++i)
        controllable += (all[i]->flags & GST_PARAM_CONTROLLABLE) != 0;
    // Frees only the array; the specs in it belong to the class.
    g_free(all);
    EXPECT_EQ(controllable, 24) << "23 parameters and bpm";
}

// Each lookup asserts presence and type together before the cast macros read fields that exist
// only in that kind of spec.
TEST(GstFfglRegistration, EveryParameterKindBecomesItsPropertyType) {
    ElementClass probe("ffgl-probe-effect");
    ASSERT_NE(probe.element, nullptr) << "ffgl-probe-effect is not registered";

    GParamSpec* gain = probe.property("gain");
    ASSERT_TRUE(gain && G_IS_PARAM_SPEC_FLOAT(gain));
    EXPECT_FLOAT_EQ(G_PARAM_SPEC_FLOAT(gain)->maximum, 2.0f);
    GParamSpec* invert = probe.property("invert");
    ASSERT_TRUE(invert && G_IS_PARAM_SPEC_BOOLEAN(invert));
    EXPECT_FALSE(G_PARAM_SPEC_BOOLEAN(invert)->default_value);
    GParamSpec* flash = probe.property("flash");
    ASSERT_TRUE(flash && G_IS_PARAM_SPEC_BOOLEAN(flash));
    // invert and flash are both booleans, so the blurb is what tells a user that flash is a
    // trigger and not a switch.
    EXPECT_NE(std::string(g_param_spec_get_blurb(flash)).find("fire it once"), std::string::npos);
    GParamSpec* label = probe.property("label");
    ASSERT_TRUE(label && G_IS_PARAM_SPEC_STRING(label));
    EXPECT_STREQ(G_PARAM_SPEC_STRING(label)->default_value, "probe");
    GParamSpec* steps = probe.property("steps");
    ASSERT_TRUE(steps && G_IS_PARAM_SPEC_INT(steps));
    EXPECT_EQ(G_PARAM_SPEC_INT(steps)->minimum, 1);
    EXPECT_EQ(G_PARAM_SPEC_INT(steps)->maximum, 8);
    EXPECT_EQ(G_PARAM_SPEC_INT(steps)->default_value, 3);

    GParamSpec* shape = probe.property("shape");
    ASSERT_TRUE(shape && G_IS_PARAM_SPEC_ENUM(shape));
    GEnumClass* shapes = G_PARAM_SPEC_ENUM(shape)->enum_class;
    ASSERT_EQ(shapes->n_values, 3u);
    // The label keeps the plug-in's spelling, while the nick is lower case with a hyphen for the
    // space. Value 2 is the last of the three options.
    EXPECT_STREQ(g_enum_get_value(shapes, 2)->value_name, "Star Burst");
    EXPECT_STREQ(g_enum_get_value(shapes, 2)->value_nick, "star-burst");
    EXPECT_EQ(G_PARAM_SPEC_ENUM(shape)->default_value, 1);

    // "Name" must not replace GstObject's name; "3D_Depth" needs a letter first.
    ASSERT_NE(probe.property("name-2"), nullptr);
    // Only the property name takes the suffix; the nick still shows the plug-in's own name.
    EXPECT_STREQ(g_param_spec_get_nick(probe.property("name-2")), "Name");
    EXPECT_NE(probe.property("p-3d-depth"), nullptr);
    // A buffer parameter (FFT bins) is no single value.
    EXPECT_EQ(probe.property("spectrum"), nullptr);
}

TEST(GstFfglRegistration, GstInspectListsTheParametersWithRangesAndLabels) {
    const gst_testing::CommandRun inspect = runCommand({"gst-inspect-1.0", "ffgl-tev-lumeridge"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.err;
    const std::string text = spaced(inspect.out);
    // The line break before the name and the colon after it tie the match to a whole property
    // name. Without them "motion" would also be found in the line for "motion-mode".
    for (const char* name : kTevProperties)
        EXPECT_NE(text.find(std::string("\n ") + name + " : "), std::string::npos) << name;
    EXPECT_NE(text.find("slits : Slits"), std::string::npos);
    EXPECT_NE(text.find("Float. Range: 20 - 600 Default: 110"), std::string::npos);
    EXPECT_NE(text.find("Float. Range: 0 - 0.99 Default: 0.92"), std::string::npos);
    // Enum lines read value, nick, label. In the 50% case below, the nick drops the percent sign
    // and the label keeps it.
    EXPECT_NE(text.find("(4): leaf-paper - Leaf Paper"), std::string::npos);
    EXPECT_NE(text.find("(1): luma-key - Luma Key"), std::string::npos);
    EXPECT_NE(text.find("(3): 50 - 50%"), std::string::npos);
    EXPECT_NE(text.find("premultiplies"), std::string::npos) << "the description tells how alpha is handled";
    size_t controllable = 0;
    // Counts the word in the entire output, so using it in the element's description would change
    // the total too.
    for (size_t at = text.find("controllable"); at != std::string::npos; at = text.find("controllable", at + 1))
        ++controllable;
    EXPECT_EQ(controllable, 24u) << "23 parameters and bpm";
}

// A folder on FFGL_PLUGIN_PATH holds a file that is no library, a library
// without plugMain and the probe effect. The scan (in GStreamer's plug-in
// scanner, with a registry of its own) warns about the first two and
// registers the third; adding a library later is noticed without clearing
// the registry.
TEST(GstFfglRegistration, LibrariesThatAreNoEffectAreSkippedWithAWarning) {
    TempFolder folder("search");
    std::ofstream(folder / "broken.so") << "not an ELF file";
    fs::copy_file(NOT_A_PLUGIN_PATH, folder / "no-entry.so");
    // The registry file lies in the temporary folder, so the first run starts without one and the
    // second meets what the first wrote. Debug level 2 makes the ffgl category print its warnings,
    // which the checks on err need.
    const std::vector<std::string> environment = {"FFGL_PLUGIN_PATH=" + folder.path().string(),
                                                  "GST_REGISTRY=" + folder / "registry.bin", "GST_DEBUG=ffgl:2"};

    const gst_testing::CommandRun before = runCommand({"gst-inspect-1.0", "ffgl"}, environment);
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_NE(before.out.find("ffgl-tev-lumeridge"), std::string::npos) << "the plug-in still loads";
    // The probe has to be absent now, or finding it in the second run would prove nothing.
    EXPECT_EQ(before.out.find("ffgl-probe-effect"), std::string::npos);
    EXPECT_NE(before.err.find("skipped cannot load plug-in " + folder / "broken.so"), std::string::npos)
        << before.err;
    EXPECT_NE(before.err.find("skipped " + folder / "no-entry.so" + " has no plugMain"), std::string::npos)
        << before.err;

    // The environment stays the same, so the new file in the folder is the only reason for the
    // second listing to differ.
    fs::copy_file(PROBE_EFFECT_PATH, folder / "probe.so");
    const gst_testing::CommandRun after = runCommand({"gst-inspect-1.0", "ffgl"}, environment);
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find("ffgl-probe-effect"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("ffgl-tev-lumeridge"), std::string::npos);
}

}  // namespace
