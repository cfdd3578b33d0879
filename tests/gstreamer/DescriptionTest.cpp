// What the registry scan reads from a plug-in, without GL. The probe fixture
// has one parameter of every kind a host maps (the real plug-in's table is
// checked through the element's properties in RegistrationTest.cpp).

#include "integrations/gstreamer/EffectDescription.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using gstffgl::ParameterKind;

// Returns a reference into effect, so effect must outlive it. A missing name throws, which gtest
// reports as a failure of the calling test, instead of returning something to be checked.
const gstffgl::ParameterDescription& parameterNamed(const gstffgl::EffectDescription& effect,
                                                    const std::string& name) {
    for (const gstffgl::ParameterDescription& parameter : effect.parameters)
        if (parameter.name == name)
            return parameter;
    throw std::runtime_error("no parameter " + name);
}

TEST(GstFfglEffectDescription, GivesEveryParameterTheKindItsTypeAsksFor) {
    hostkit::PluginLibrary library(PROBE_EFFECT_PATH);
    ASSERT_EQ(gstffgl::libraryRole(library), gstffgl::LibraryRole::Effect);
    const gstffgl::EffectDescription effect = gstffgl::describeEffect(library);
    EXPECT_EQ(effect.name, "Probe Effect");
    EXPECT_EQ(effect.uniqueId, "GPRB");
    EXPECT_EQ(effect.versionMinor, 2u);
    // Six parameters are in the table below; Spectrum, Label and Shape are checked on their own
    // after it.
    ASSERT_EQ(effect.parameters.size(), 9u);

    const struct {
        const char* name;
        ParameterKind kind;
        float min, max, defaultValue;
    } expected[] = {
        {"Gain", ParameterKind::Float, 0.0f, 2.0f, 1.0f},     {"Invert", ParameterKind::Boolean, 0, 1, 0},
        {"Flash", ParameterKind::Event, 0, 1, 0},             {"Steps", ParameterKind::Integer, 1, 8, 3},
        {"Name", ParameterKind::Float, 0, 1, 0.25f},          {"3D_Depth", ParameterKind::Float, 0, 1, 0.5f},
    };
    for (const auto& row : expected) {
        // Adds the parameter's name to failures inside the loop, whose messages would otherwise
        // not tell which row they belong to.
        SCOPED_TRACE(row.name);
        const gstffgl::ParameterDescription& parameter = parameterNamed(effect, row.name);
        EXPECT_EQ(parameter.kind, row.kind);
        EXPECT_FLOAT_EQ(parameter.defaultValue, row.defaultValue);
        // Ranges are compared only for the two numeric kinds, so the 0 and 1 in the Invert and
        // Flash rows are not checked.
        if (row.kind == ParameterKind::Float || row.kind == ParameterKind::Integer) {
            EXPECT_FLOAT_EQ(parameter.min, row.min);
            EXPECT_FLOAT_EQ(parameter.max, row.max);
        }
    }
    EXPECT_EQ(parameterNamed(effect, "Spectrum").kind, ParameterKind::Unsupported);
    EXPECT_EQ(parameterNamed(effect, "3D_Depth").displayName, "3D Depth");

    const gstffgl::ParameterDescription& label = parameterNamed(effect, "Label");
    EXPECT_EQ(label.kind, ParameterKind::Text);
    EXPECT_EQ(label.defaultText, "probe");

    // Option values are the plug-in's element values, not positions.
    const gstffgl::ParameterDescription& shape = parameterNamed(effect, "Shape");
    ASSERT_EQ(shape.kind, ParameterKind::Option);
    // The count is asserted before options[2] is read, as a shorter list would be indexed past its
    // end.
    ASSERT_EQ(shape.options.size(), 3u);
    EXPECT_EQ(shape.options[2].label, "Star Burst");
    EXPECT_FLOAT_EQ(shape.options[1].value, 0.5f);
    // Unlike an option's value, the default is a position in the list: 1 selects options[1], whose
    // value is 0.5.
    EXPECT_EQ(shape.defaultOption, 1);
}

}  // namespace
