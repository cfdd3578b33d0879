#pragma once
// The fixed texts that frame every generated shader. Each declaration stands
// on its own line indented by two tabs, statements in main by three; every
// text ends with a newline and one tab. The fragment header holds 9 newlines
// and the effect addition 3, so compiler line numbers of an effect body start
// after 12 plus one line per declared parameter.

namespace ffglqs {

inline constexpr const char kPluginFragmentHeader[] =
    "\n"
    "\t\t#version 410 core\n"
    "\t\tout vec4 fragColor;\n"
    "\t\tuniform vec2 resolution;\n"
    "\t\tuniform float time;\n"
    "\t\tuniform float deltaTime;\n"
    "\t\tuniform int frame;\n"
    "\t\tuniform float bpm;\n"
    "\t\tuniform float phase;\n"
    "\t";

inline constexpr const char kEffectFragmentAddition[] =
    "\n"
    "\t\tin vec2 i_uv;\n"
    "\t\tuniform sampler2D inputTexture;\n"
    "\t";

inline constexpr const char kEffectVertexShader[] =
    "\n"
    "\t\t#version 410 core\n"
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

inline constexpr const char kSourceFragmentAddition[] =
    "\n"
    "\t\tin vec2 i_uv;\n"
    "\t";

inline constexpr const char kSourceVertexShader[] =
    "\n"
    "\t\t#version 410 core\n"
    "\t\tlayout( location = 0 ) in vec4 vPosition;\n"
    "\t\tlayout( location = 1 ) in vec2 vUV;\n"
    "\n"
    "\t\tout vec2 i_uv;\n"
    "\n"
    "\t\tvoid main()\n"
    "\t\t{\n"
    "\t\t\tgl_Position = vPosition;\n"
    "\t\t\ti_uv = vUV;\n"
    "\t\t}\n"
    "\t";

inline constexpr const char kMixerFragmentAddition[] =
    "\n"
    "\t\tuniform sampler2D textureDest;\n"
    "\t\tuniform sampler2D textureSrc;\n"
    "\n"
    "\t\tin vec2 i_uv_dest;\n"
    "\t\tin vec2 i_uv_src;\n"
    "\t";

inline constexpr const char kMixerVertexShader[] =
    "#version 410 core\n"
    "\t\tuniform vec2 maxUVDest;\n"
    "\t\tuniform vec2 maxUVSrc;\n"
    "\n"
    "\t\tlayout( location = 0 ) in vec4 vPosition;\n"
    "\t\tlayout( location = 1 ) in vec2 vUV;\n"
    "\n"
    "\t\tout vec2 i_uv_dest;\n"
    "\t\tout vec2 i_uv_src;\n"
    "\n"
    "\t\tvoid main()\n"
    "\t\t{\n"
    "\t\t\tgl_Position = vPosition;\n"
    "\t\t\ti_uv_dest = vUV * maxUVDest;\n"
    "\t\t\ti_uv_src = vUV * maxUVSrc;\n"
    "\t\t}\n"
    "\t";

}  // namespace ffglqs
