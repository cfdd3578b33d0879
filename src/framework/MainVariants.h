#pragma once
// The framework steps of the main pass that a build of the main shader can
// fix at compile time. The wrapper main tests each step's parameter per pixel
// unless FX_STEP_... is defined; a build for one combination of steps
// defines all of them, so the steps that are off cost nothing. Builds are
// made on first use, one per combination (kMainStepCombinations at most),
// and shared between instances through the program cache.

#include <cstdint>
#include <string>

namespace fx {

enum MainStep : uint32_t {
    kStepInertia = 1u << 0,     // generic inertia displacement ("Inertia" > 0)
    kStepInertiaPre = 1u << 1,  // ... read from the inertia pass (large outputs)
    kStepStudio = 1u << 2,      // 3D studio look ("Studio_3D" > 0.001)
    kStepReveal = 1u << 3,      // motion reveal ("Motion_Mode" Motion, "Motion" > 0.001)
    kStepVolume = 1u << 4,      // vol3D: the effect's "Volume_3D" is not exactly +0
    // With kStepStudio, the studio look of a block whose mask field is empty
    // wherever the look reads it (drawn by blocks; FX_STUDIO_FLAT), and of
    // one that its rim does not reach (FX_STUDIO_NO_RIM).
    kStepStudioFlat = 1u << 5,
    kStepStudioNoRim = 1u << 6,
};
inline constexpr uint32_t kMainStepCombinations = 128;

// By the family's convention an effect passes its "Volume_3D" as vol3D's
// amount. A build with that step off compiles the parameter as the constant
// 0.0, which is exact (the step is off only while the value is +0), and
// vol3D's early return is then decided at compile time.
inline constexpr const char kVolumeParamName[] = "Volume_3D";

// The defines placed in front of the main shader text for a build with
// `steps` on; `volumeSwitch` when the effect has the "Volume_3D" parameter.
inline std::string mainVariantPrefix(uint32_t steps, bool volumeSwitch)
{
    const auto line = [steps](const char* name, uint32_t step) {
        return std::string("#define ") + name + ((steps & step) ? " true\n" : " false\n");
    };
    std::string prefix = line("FX_STEP_INERTIA", kStepInertia) + line("FX_STEP_INERTIA_PRE", kStepInertiaPre) +
                         line("FX_STEP_STUDIO", kStepStudio) + line("FX_STEP_REVEAL", kStepReveal);
    if (steps & kStepStudioFlat)
        prefix += "#define FX_STUDIO_FLAT 1\n";
    if (steps & kStepStudioNoRim)
        prefix += "#define FX_STUDIO_NO_RIM 1\n";
    if (volumeSwitch && !(steps & kStepVolume))
        prefix += std::string("#define ") + kVolumeParamName + " 0.0\n";
    return prefix;
}

}  // namespace fx
