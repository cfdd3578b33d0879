#pragma once
// Builds main-shader texts the way the plug-in assembles them for an effect:
// generated fragment header with the effect's and the framework's parameter
// uniforms, the three framework switches, the declarations, the safe maths
// and the rewritten library + effect + wrapper main. The pieces are the
// plug-in's own (header texts, call rewriting); only the order is spelled
// out here, so that probe effects can pick the three switches freely.

#include <string>

namespace glsltest {

struct Switches {
    bool genericInertia = false;
    bool make3D = false;
    bool motionReveal = false;
};

// Full fragment text for an effect whose entry point is already named
// fxMainTev (and which reads fxUV, not i_uv).
std::string assembleMainShader(const std::string& effectText, Switches switches);

}  // namespace glsltest
