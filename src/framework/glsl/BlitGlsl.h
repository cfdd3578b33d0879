#pragma once
// Upscaling copy of a reduced-size main output onto the host framebuffer.
// Drawn with kQuadVS; the bilinear filter of the source target does the
// scaling.

namespace fx::glsl {

inline constexpr const char kBlitFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main()
{
    fragColor = texture(src, uv);
}
)GLSL";

}  // namespace fx::glsl
