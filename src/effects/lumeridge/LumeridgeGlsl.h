/*
 * Supplies the effect's shader body as text. For each pixel, main() runs SETUP, bends the x
 * coordinate with two sines, snaps it to a column and reads the input at that column's edge at a
 * shifted height; it then shapes the brightness across the column and hands the colour to finish.
 * The text uses names it does not declare, such as fxUV, time, srcPM, vol3D and the parameters, so
 * they must be in place before it is compiled.
 */
#pragma once
// The Lumeridge look: the picture cut into vertical slits whose columns sway
// sideways and slide up and down in waves, with glowing ridges along the slit
// centres. Its main() becomes the framework's entry function.

namespace lumeridge {

inline constexpr const char kLumeridgeGlsl[] = R"GLSL(
// ---- Orvo helpers ----------------------------------------------------------
// Shared by the Orvo family of effects. SETUP opens every main(): uv is the
// pixel's position over the visible input (fxUV may be displaced by the
// framework), P the same in aspect space. One line: GLSL 4.10 has no line
// continuation.
#define SETUP vec2 uv = fxUV / maxUV; vec2 P = toP(uv); vec2 texel = 1.0 / max(resolution, vec2(1.0)); vec4 srcC = srcPM(uv); float srcA = srcC.a; float srcL = luma(srcRGB(uv));

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }

// The family's output step: volume shading and the blend with the untouched
// input by Mix, then the premultiplied guard.
vec4 finish(vec3 col, float alpha, vec2 uv)
{
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}
// ---- end Orvo helpers ------------------------------------------------------

void main()
{
    SETUP
    float t = time * Speed;

    // Sideways sway of where each row samples.
    float xw = uv.x
             + sin(uv.y * Freq * 25.0 + uv.x * 30.0 + t * 2.0) * 0.006 * Amp
             + sin(uv.y * Freq * 7.0 - t) * 0.004 * Amp;

    // The slit column: its left edge in uv and the position across it.
    float cx = floor(xw * Slits) / Slits;
    float fx = fract(xw * Slits);

    // Brighter columns slide differently from darker ones.
    float Lc = LU(vec2(cx, uv.y));
    float dy = sin(cx * Freq * 20.0 + uv.y * 40.0 * Amp + t * 3.0) * 0.025 * Amp
             + (Lc - 0.5) * 0.06 * Amp * sin(uv.y * 60.0 + t);

    vec3 c = S(vec2(cx, uv.y + dy));
    c = mix(vec3(luma(c)), c, Sat);

    // Zero at both borders of the column, one in its middle. The second ramp
    // falls: the safe smoothstep defines falling edges.
    float slit = smoothstep(0.05, 0.35, fx) * smoothstep(0.95, 0.65, fx);
    float wav = 0.6 + 0.4 * sin(uv.y * 300.0 + cx * 50.0 + t * 4.0);

    vec3 col = c * slit * (0.5 + 0.8 * wav) + c * slit * Glow * 0.2;
    col += vec3(1.0) * pow(luma(c), 4.0) * slit * Glow * 0.5;

    // The gaps between slits are dark but keep the input's coverage.
    float alpha = srcPM(vec2(cx, uv.y + dy)).a;
    fragColor = finish(col, alpha, uv);
}
)GLSL";

}  // namespace lumeridge
