#pragma once
// Builds main-shader texts the way the plug-in assembles them for an effect:
// generated fragment header with the effect's and the framework's parameter
// uniforms, the three framework switches, the declarations, the safe maths
// and the rewritten library + effect + wrapper main. Also the FX_PRE and
// FX_STATE variants. The built-in call rewriting is reproduced here so the
// shader texts can be tested on their own.

#include <string>

namespace glsltest {

// Rewrites calls of `name` (the name, then blanks or tabs, then "(") that
// are not part of a longer identifier and not preceded by ".".
std::string replaceCallName(const std::string& text, const std::string& name,
                            const std::string& newName);

// smoothstep, normalize, sqrt, pow, atan, log2, log -> their fx wrappers.
std::string wrapBuiltinCalls(const std::string& text);

// The vertex shader of an effect: i_uv = vUV * maxUV.
extern const char* const kEffectVS;

struct Switches {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
};

// Full fragment text for an effect whose entry point is already named
// fxMainTev (and which reads fxUV, not i_uv).
std::string assembleMainShader(const std::string& effectText, Switches switches);

enum class Variant { Pre, State };

// Full fragment text of the pre-pass or state variant for an effect text
// that has a "void main()" and defines fxPre / fxState.
std::string assembleVariantShader(const std::string& effectText, Variant variant);

}  // namespace glsltest
