#pragma once
// The passes around an effect. GStreamer video carries straight alpha
// with its first row at texture row 0; an FFGL effect expects premultiplied
// colour with the top of the picture at the top of GL's texture space. The
// way in premultiplies and flips, the way out flips back and divides by
// alpha, so a picture passes through unchanged apart from 8-bit rounding.
//
// Both passes read whole texels (texelFetch) of a picture as large as the
// target; "width" and "height" are the picture size that GstGLFilter sets
// for its shaders.

namespace gstffgl {

inline constexpr const char* kAlphaPassVS = R"(#version 410 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec2 a_texcoord;
out vec2 v_texcoord;
void main() {
    gl_Position = a_position;
    v_texcoord = a_texcoord;
}
)";

// "unpremultiply" chooses the direction: 0 on the way in, 1 on the way out.
inline constexpr const char* kAlphaPassFS = R"(#version 410 core
uniform sampler2D tex;
uniform float width;
uniform float height;
uniform int unpremultiply;
in vec2 v_texcoord;
out vec4 fragColor;
void main() {
    ivec2 texel = ivec2(floor(vec2(v_texcoord.x, 1.0 - v_texcoord.y) * vec2(width, height)));
    vec4 c = clamp(texelFetch(tex, texel, 0), 0.0, 1.0);
    if (unpremultiply == 0)
        fragColor = vec4(c.rgb * c.a, c.a);
    else
        fragColor = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);
}
)";

}  // namespace gstffgl
