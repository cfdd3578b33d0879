// Construction of the framework object and assembly of an effect's shaders.

#include <algorithm>

#include "framework/FXBase.h"
#include "framework/MainVariants.h"
#include "framework/ShaderTextRewrite.h"
#include "framework/glsl/FxLibraryGlsl.h"

using ffglqs::ParamOption;
using ffglqs::ParamRange;

// Sets up an effect with exactly one input and turns its GLSL text into complete fragment shaders.
// configure reads the effect's declared parameters and text to decide what the framework handles,
// adds the shared controls, caches pointers to them, and then assembles the main shader. Optional
// pre and state shaders are built from the untouched text, each with a main of its own. The effect
// has to declare its parameters before configure runs, because the lookups there depend on them.
FXBase::FXBase() : ffglqs::Effect(false)
{
    setMinInputs(1);
    setMaxInputs(1);
}

FXBase::~FXBase() = default;

void FXBase::configure(const char* effectShaderText, bool make3D, int32_t material, int32_t maskPreset)
{
    // Out-of-range defaults are pulled to the nearest end, so 12 becomes 9 and -1 becomes 0.
    defaultMaterial = std::clamp(material, 0, 9);
    // A null text becomes an empty one, since building a std::string from null is undefined. This
    // copy stays unmodified for the variants below, while the edits go to the working copy.
    const std::string effectText = effectShaderText ? effectShaderText : "";
    std::string working = effectText;

    // An effect that declares its own motion controls handles motion itself.
    ownsMotionParams = !findParam("Motion_Sens");
    // An effect that mentions either name, even in a comment, handles inertia
    // itself.
    genericInertia = working.find("bodyVel") == std::string::npos && working.find("inertia") == std::string::npos;

    // Has to follow the Motion_Sens test above: this call may add that very parameter, and a later
    // test would then find it and turn ownsMotionParams off.
    addSharedParams(make3D, maskPreset);
    studioLook = make3D;
    resolveSharedParams();

    // Hosts show names with blanks; the names (and uniforms) keep underscores.
    for (size_t i = 0; i < params.size(); ++i) {
        std::string shown = params[i]->getName();
        std::replace(shown.begin(), shown.end(), '_', ' ');
        setParamDisplayName(static_cast<FFUInt32>(i), shown, false);
    }

    // Frees the name main for the wrapper appended last, as a shader can define it only once.
    fx::replaceFirst(working, "void main()", "void fxMainTev()");
    fx::replaceAll(working, "i_uv", "fxUV");

    // The last define ends without a newline, so the declarations appended next must open with
    // one.
    std::string text = std::string("#define FX_GENERIC_INERTIA ") + (genericInertia ? "1" : "0") + "\n" +
                       "#define FX_MAKE_3D " + (make3D ? "1" : "0") + "\n" + "#define FX_MOTION_REVEAL " +
                       (ownsMotionParams ? "1" : "0");
    text += fx::glsl::kFxDeclsGlsl;
    text += fx::glsl::kFxSafeMathGlsl;
    // The safe math text stays outside this rewrite; only the common code, the effect and the
    // wrapper pass through it.
    text += fx::wrapBuiltinCalls(std::string(fx::glsl::kFxCommonGlsl) + working + fx::glsl::kFxWrapperMainGlsl);
    fragmentShaderBody = std::move(text);

    // Starts from effectText because the working copy has already lost its main() and i_uv. The
    // lower bound lets negative results through here, while the state variant cuts them at 0.
    if (usesPrePass)
        preShaderSource = buildVariantSource(effectText, "#define FX_PRE 1", "fxPre", "-65000.0");
    if (usesStatePass)
        stateShaderSource = buildVariantSource(effectText, "#define FX_STATE 1", "fxState", "0.0");
}

void FXBase::addSharedParams(bool make3D, int32_t maskPreset)
{
    if (ownsMotionParams) {
        addParam(ParamOption::create("Motion_Mode", {{"No Motion"}, {"Motion"}}, 0));
        addParam(ParamRange::create("Motion", 1.0f, {0.0f, 1.0f}));
        addParam(ParamRange::create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        addParam(ParamRange::create("Motion_Decay", 0.92f, {0.0f, 0.99f}));
    }
    if (make3D)
        addParam(ParamRange::create("Studio_3D", 0.0f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Debris", 0.35f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Collide", 1.0f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Ground", 1.0f, {0.0f, 1.0f}));
    addParam(ParamOption::create("Material",
                                 {{"None"}, {"Auto"}, {"Fragment"}, {"Solid"}, {"Leaf Paper"}, {"Water"},
                                  {"Viscous"}, {"Gas Fire"}, {"Light"}, {"Sparks"}, {"Sand Dust"}, {"Digital"}},
                                 0));
    addParam(ParamRange::create("Edge_Smooth", 0.8f, {0.0f, 1.0f}));
    addParam(ParamRange::create("Inertia", 1.0f, {0.0f, 2.0f}));
    // Preset 0 gives Person with alpha, 1 gives Person with the luma key, and 2 gives Full Frame
    // with alpha.
    addParam(ParamOption::create("Scope", {{"Full Frame"}, {"Person"}}, maskPreset == 2 ? 0 : 1));
    addParam(ParamOption::create("Mask_Source", {{"Alpha (TevAlpha)"}, {"Luma Key"}}, maskPreset == 1 ? 1 : 0));
    addParam(ParamRange::create("Luma_Key", 0.12f, {0.0f, 1.0f}));
    addParam(ParamOption::create("Render_Scale", {{"Auto"}, {"Full"}, {"75%"}, {"50%"}}, 0));
}

void FXBase::resolveSharedParams()
{
    // Yields a plain pointer that owns nothing, null for a parameter that was not added, such as
    // Studio_3D without make3D.
    const auto find = [this](const char* name) { return findParam(name).get(); };
    shared.motionMode = find("Motion_Mode");
    shared.motion = find("Motion");
    shared.motionSens = find("Motion_Sens");
    shared.motionDecay = find("Motion_Decay");
    shared.studio3D = find("Studio_3D");
    shared.debris = find("Debris");
    shared.collide = find("Collide");
    shared.ground = find("Ground");
    shared.material = find("Material");
    shared.edgeSmooth = find("Edge_Smooth");
    shared.inertia = find("Inertia");
    shared.scope = find("Scope");
    shared.maskSource = find("Mask_Source");
    shared.lumaKey = find("Luma_Key");
    shared.renderScale = find("Render_Scale");
    // Not among the parameters added above, so it is found only if declared elsewhere.
    shared.volume3D = find(fx::kVolumeParamName);
}

std::string FXBase::buildVariantSource(const std::string& effectText, const char* define, const char* function,
                                       const char* clampLow) const
{
    std::string text = effectText;
    fx::replaceFirst(text, "void main()", "void fxUnusedMainTev()");
    const std::string mainLine = std::string("\nvoid main() { fragColor = clamp( ") + function +
                                 "( i_uv / maxUV ), vec4( " + clampLow + " ), vec4( 65000.0 ) ); }\n";
    // The define comes first so that conditionals in all later text see it.
    std::string source = std::string(define) + "\n" + "vec2 fxUV;\n" + "vec2 fxUV0;\n" +
                         "uniform sampler2D revealField;\n";
    source += fx::glsl::kFxSafeMathGlsl;
    source += fx::wrapBuiltinCalls(std::string(fx::glsl::kFxCommonGlsl) + text + mainLine);
    return source;
}
