/*
 * Looks up a short help text by parameter name in a fixed table. The lookup asks no plug-in and
 * keeps no state besides the table, so a text changes only when it is edited here. An unknown name
 * gives an empty string instead of an error, which leaves it to the caller what to show for a
 * parameter without a text.
 */
#include "tools/tevhost/ParameterGuide.h"

#include <map>

namespace tevhost {

// Names must match a key exactly, including case and underscores: "Render_Scale" finds its text,
// while "Render Scale" and "render_scale" give an empty string. The looser matching described for
// ParameterCatalog does not happen here, so pass the parameter's own name and not a spelling typed
// by the user.
std::string describeParameter(const std::string& name) {
    // Built on the first call and only read afterwards; C++ guards the initialisation of a local
    // static, so threads may call this at the same time. If a key is listed twice, the map keeps
    // the first text and drops the second without notice. Long texts are adjacent string literals
    // that are joined without a separator, so a piece that is continued has to end with its own
    // blank.
    static const std::map<std::string, std::string> kGuide = {
        // The slit look.
        {"Slits", "Number of slit columns across the picture width; fewer slits are wider."},
        {"Amp", "Strength of the sideways sway and the vertical slide of the slits (0: straight, still columns)."},
        {"Freq", "Spatial frequency of the sway and slide waves: higher gives more, shorter waves."},
        {"Speed", "Animation speed, a factor on the effect's clock (0 freezes the waves; the picture still follows "
                  "the input)."},
        {"Glow", "Extra brightness and white highlights in the slits (0: none)."},
        {"Sat", "Colour saturation of the slits: 0 grey, 1 unchanged, 2 twice as far from grey."},
        {"Volume_3D", "Amount of 3D volume shading of the slits, shaped by the subject mask; needs a subject "
                      "(Scope Person with alpha or a luma key), flat with Full Frame."},
        {"Mix", "Blend between the untouched input (0) and the full effect (1)."},
        // Motion.
        {"Motion_Mode", "Motion confines the effect to the parts of the picture that move, still parts show the "
                        "input; No Motion applies it everywhere."},
        {"Motion", "Strength of the motion confinement, 0 to 1; matters only with Motion_Mode Motion."},
        {"Motion_Sens", "Sensitivity of the motion detection (higher notices smaller changes); drives "
                        "Motion_Mode Motion and where debris may break off."},
        {"Motion_Decay", "How long motion trails last, per 1/60 s (0: at once, 0.99: slowly); drives Motion_Mode "
                         "Motion and debris."},
        // Looks the framework adds.
        {"Studio_3D", "Strength of the 3D studio look: relief lighting, a glossy rim along the subject's outline "
                      "and a drop shadow; needs a subject (Scope Person)."},
        {"Debris", "Amount of debris breaking off the subject's moving outline; needs a Material other than None "
                   "and a moving subject with alpha or a luma key."},
        {"Collide", "How strongly debris bounces off the subject, the floor and the frame sides (0: passes "
                    "through)."},
        {"Ground", "Debris floor at the bottom of the frame: on above 0.5, off below; needs Collide above 0."},
        {"Material", "Debris material: None turns debris off, Auto is Light for this effect, the others set "
                     "weight, drag, shape and glow."},
        {"Edge_Smooth", "Smoothing of the subject mask's edge over time, against flicker of keyed or segmented "
                        "alpha (0: none); needs Scope Person."},
        {"Inertia", "Strength of the inertia displacement: the look lags behind and overshoots a moving subject "
                    "like an elastic body (0: none, 2: double); also scales how hard debris is flung."},
        {"Scope", "Person confines the effect to the subject found by Mask_Source; Full Frame covers the whole "
                  "picture."},
        {"Mask_Source", "Where the subject mask comes from: the input's alpha (Alpha (TevAlpha)) or its "
                        "brightness (Luma Key, threshold Luma_Key); needs Scope Person."},
        {"Luma_Key", "Brightness threshold of the luma key, 0 to 1: brighter pixels are the subject; matters only "
                     "with Mask_Source Luma Key."},
        {"Render_Scale", "Internal render resolution: Full, 75% or 50% of the output, upscaled; Auto renders "
                         "outputs above about 9.8 megapixels at 4K's pixel count."},
    };
    // find() leaves the table as it is for an unknown name; operator[] would insert an empty entry
    // and is not available on a const map.
    const auto found = kGuide.find(name);
    return found == kGuide.end() ? std::string() : found->second;
}

}  // namespace tevhost
