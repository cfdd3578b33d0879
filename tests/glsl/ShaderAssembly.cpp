#include "ShaderAssembly.h"

#include "framework/glsl/FxLibraryGlsl.h"

#include <cctype>
#include <utility>

namespace glsltest {

std::string replaceCallName(const std::string& text, const std::string& name,
                            const std::string& newName)
{
    std::string out = text;
    size_t pos = 0;
    while ((pos = out.find(name, pos)) != std::string::npos) {
        if (pos > 0) {
            const unsigned char before = static_cast<unsigned char>(out[pos - 1]);
            if (std::isalnum(before) || before == '_' || before == '.') {
                ++pos;
                continue;
            }
        }
        size_t i = pos + name.size();
        if (i >= out.size()) {
            ++pos;
            continue;
        }
        while (i < out.size() && (out[i] == ' ' || out[i] == '\t'))
            ++i;
        if (i < out.size() && out[i] == '(') {
            out.replace(pos, name.size(), newName);
            pos += newName.size();
        } else {
            ++pos;
        }
    }
    return out;
}

std::string wrapBuiltinCalls(const std::string& text)
{
    static const std::pair<const char*, const char*> kPairs[] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    std::string out = text;
    for (const auto& [name, newName] : kPairs)
        out = replaceCallName(out, name, newName);
    return out;
}

const char* const kEffectVS =
    "\n\t\t#version 410 core\n"
    "\t\tuniform vec2 maxUV;\n"
    "\n"
    "\t\tlayout( location = 0 ) in vec4 vPosition;\n"
    "\t\tlayout( location = 1 ) in vec2 vUV;\n"
    "\n"
    "\t\tout vec2 i_uv;\n"
    "\n"
    "\t\tvoid main()\n"
    "\t\t{\n"
    "\t\t\tgl_Position = vPosition;\n"
    "\t\t\ti_uv = vUV * maxUV;\n"
    "\t\t}\n"
    "\t";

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
    std::string h =
        "\n\t\t#version 410 core\n"
        "\t\tout vec4 fragColor;\n"
        "\t\tuniform vec2 resolution;\n"
        "\t\tuniform float time;\n"
        "\t\tuniform float deltaTime;\n"
        "\t\tuniform int frame;\n"
        "\t\tuniform float bpm;\n"
        "\t\tuniform float phase;\n"
        "\t"
        "\n\t\tin vec2 i_uv;\n"
        "\t\tuniform sampler2D inputTexture;\n"
        "\t";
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
    prefix += std::string("#define FX_MOTION_REVEAL ") + (switches.motionReveal ? "1" : "0");
    prefix += fx::glsl::kFxDeclsGlsl;

    const std::string body =
        std::string(fx::glsl::kFxCommonGlsl) + effectText + fx::glsl::kFxWrapperMainGlsl;
    return generatedHeader() + prefix + fx::glsl::kFxSafeMathGlsl + wrapBuiltinCalls(body);
}

std::string assembleVariantShader(const std::string& effectText, Variant variant)
{
    const bool pre = variant == Variant::Pre;
    std::string text = effectText;
    const size_t at = text.find("void main()");
    if (at != std::string::npos)
        text.replace(at, 11, "void fxUnusedMainTev()");

    const std::string mainLine = pre
        ? "\nvoid main() { fragColor = clamp( fxPre( i_uv / maxUV ), vec4( -65000.0 ), vec4( 65000.0 ) ); }\n"
        : "\nvoid main() { fragColor = clamp( fxState( i_uv / maxUV ), vec4( 0.0 ), vec4( 65000.0 ) ); }\n";
    const std::string body = std::string(fx::glsl::kFxCommonGlsl) + text + mainLine;

    std::string source = pre ? "#define FX_PRE 1\n" : "#define FX_STATE 1\n";
    source += "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
    source += fx::glsl::kFxSafeMathGlsl;
    source += wrapBuiltinCalls(body);
    return generatedHeader() + source;
}

}  // namespace glsltest
