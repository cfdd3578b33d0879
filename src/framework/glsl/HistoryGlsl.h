#pragma once
// Shader text of the echo-history capture.

namespace fx::glsl {

// Copies the content area of the input over the whole snapshot, so the
// library reads snapshots with plain 0..1 coordinates.
inline constexpr const char kEchoCopyFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;

void main()
{
    fragColor = texture(inputTexture, uv * maxUV);
}
)GLSL";

}  // namespace fx::glsl
