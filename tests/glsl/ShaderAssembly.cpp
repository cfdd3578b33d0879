/*
 * Joins a fragment shader text from fixed pieces and one effect. Parameter uniforms and switch
 * defines come first, because the code after them depends on both.
 */
#include "ShaderAssembly.h"

#include "ffglqs/ShaderTexts.h"
#include "framework/ShaderTextRewrite.h"
#include "framework/glsl/FxLibraryGlsl.h"

namespace glsltest {

namespace {

// The Lumeridge effect's parameters followed by the framework's shared ones;
// every one of them is a float uniform.
const char* const kParamNames[] = {
    "Slits", "Amp", "Freq", "Speed", "Glow", "Sat", "Volume_3D", "Mix",
    "Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay", "Studio_3D", "Debris", "Collide",
    "Ground", "Material", "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key",
    "Render_Scale",
};

std::string generatedHeader()
{
    std::string h = std::string(ffglqs::kPluginFragmentHeader) + ffglqs::kEffectFragmentAddition;
    for (const char* name : kParamNames)
        h += std::string("uniform float ") + name + ";\n";
    return h;
}

}  // namespace

std::string assembleMainShader(const std::string& effectText, Switches switches)
{
    std::string prefix;
    prefix += std::string("#define FX_GENERIC_INERTIA ") + (switches.genericInertia ? "1" : "0") + "\n";
    prefix += std::string("#define FX_MAKE_3D ") + (switches.make3D ? "1" : "0") + "\n";
    // This define has no newline of its own, so the declarations text must begin with one, or its
    // first line would become part of the macro.
    prefix += std::string("#define FX_MOTION_REVEAL ") + (switches.motionReveal ? "1" : "0");
    prefix += fx::glsl::kFxDeclsGlsl;

    const std::string body =
        std::string(fx::glsl::kFxCommonGlsl) + effectText + fx::glsl::kFxWrapperMainGlsl;
    // Only the body has its calls rewritten. The safe maths stays as written and stands ahead of
    // it, since GLSL wants a function declared before its use.
    return generatedHeader() + prefix + fx::glsl::kFxSafeMathGlsl + fx::wrapBuiltinCalls(body);
}

}  // namespace glsltest
