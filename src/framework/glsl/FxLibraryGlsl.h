#pragma once
// The shared GLSL vocabulary every effect of the family is written against.
//
// An effect's main shader is assembled as
//   generated header (version, fragColor, resolution/time/..., i_uv,
//   inputTexture, one uniform per parameter)
//   + defines (FX_GENERIC_INERTIA, FX_MAKE_3D, FX_MOTION_REVEAL)
//   + kFxDeclsGlsl + kFxSafeMathGlsl
//   + wrapBuiltinCalls(kFxCommonGlsl + effect text + kFxWrapperMainGlsl).
// The pre-pass and state variants define FX_PRE / FX_STATE instead of the
// three switches and declare neither inertiaField nor fxInertiaPre, so
// kFxCommonGlsl has no conditional parts and never touches those two names.
//
// Because wrapBuiltinCalls rewrites smoothstep, normalize, sqrt, pow, atan,
// log2 and log calls into their fx wrappers, kFxCommonGlsl and the wrapper
// main use the plain built-in names wherever they want the safe behaviour.
// kFxSafeMathGlsl is not rewritten and must call the real built-ins.

namespace fx::glsl {

// Globals and samplers that only the main shader needs; the defines that
// precede this text end without a newline, hence the leading one.
inline constexpr const char kFxDeclsGlsl[] = R"GLSL(
vec2 fxUV;
vec2 fxUV0;
uniform sampler2D revealField;
uniform sampler2D inertiaField;
uniform float fxInertiaPre;
)GLSL";

// Total versions of the built-ins whose domain edges produce NaN, infinities
// or undefined results on some drivers. Written with the real built-ins: this
// text is placed in front of the rewritten body, unrewritten.
inline constexpr const char kFxSafeMathGlsl[] = R"GLSL(
// [SECTION] pow: a base of zero or below is taken as 1e-30
// A result below the smallest normal float is held there rather than flushed
// to 0: pow(1e-30, 4) underflows single precision, and a zero base must stay
// a tiny positive number, never 0 or NaN.
const float FX_POW_FLOOR = 1.17549435e-38;
float fxPow(float x, float y) { return max(pow(max(x, 1e-30), y), FX_POW_FLOOR); }
vec2  fxPow(vec2 x, vec2 y)   { return max(pow(max(x, vec2(1e-30)), y), vec2(FX_POW_FLOOR)); }
vec3  fxPow(vec3 x, vec3 y)   { return max(pow(max(x, vec3(1e-30)), y), vec3(FX_POW_FLOOR)); }
vec4  fxPow(vec4 x, vec4 y)   { return max(pow(max(x, vec4(1e-30)), y), vec4(FX_POW_FLOOR)); }

// [SECTION] sqrt: negative arguments give 0
float fxSqrt(float x) { return sqrt(max(x, 0.0)); }
vec2  fxSqrt(vec2 x)  { return sqrt(max(x, vec2(0.0))); }
vec3  fxSqrt(vec3 x)  { return sqrt(max(x, vec3(0.0))); }
vec4  fxSqrt(vec4 x)  { return sqrt(max(x, vec4(0.0))); }

// [SECTION] log, log2: arguments floored at 1e-30 (only float and vec3)
float fxLog(float x)  { return log(max(x, 1e-30)); }
vec3  fxLog(vec3 x)   { return log(max(x, vec3(1e-30))); }
float fxLog2(float x) { return log2(max(x, 1e-30)); }
vec3  fxLog2(vec3 x)  { return log2(max(x, vec3(1e-30))); }

// [SECTION] atan: the two-argument form is 0 at the origin instead of undefined
float fxAtan(float y, float x)
{
    return (abs(x) < 1e-20 && abs(y) < 1e-20) ? 0.0 : atan(y, x);
}
float fxAtan(float yx) { return atan(yx); }

// [SECTION] normalize: a zero vector stays zero, except that a zero vec3
// becomes the straight-up normal so that flat height fields shade as flat
vec2 fxNormalize(vec2 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec2(0.0);
}
vec3 fxNormalize(vec3 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec3(0.0, 0.0, 1.0);
}
vec4 fxNormalize(vec4 v)
{
    float l = length(v);
    return l > 1e-20 ? v / l : vec4(0.0);
}

// [SECTION] smoothstep: defined for falling edges (a > b ramps down) and for
// equal edges (a hard step at a), where the built-in is undefined.
// The divisor is replaced before dividing so no lane ever computes x / 0.
float fxSmoothstep(float a, float b, float x)
{
    float d = b - a;
    float t = abs(d) < 1e-20 ? step(a, x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec2 fxSmoothstep(float a, float b, vec2 x)
{
    float d = b - a;
    vec2 t = abs(d) < 1e-20 ? step(vec2(a), x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec3 fxSmoothstep(float a, float b, vec3 x)
{
    float d = b - a;
    vec3 t = abs(d) < 1e-20 ? step(vec3(a), x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec4 fxSmoothstep(float a, float b, vec4 x)
{
    float d = b - a;
    vec4 t = abs(d) < 1e-20 ? step(vec4(a), x) : clamp((x - a) / d, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
vec2 fxSmoothstep(vec2 a, vec2 b, vec2 x)
{
    vec2 d = b - a;
    bvec2 hard = lessThan(abs(d), vec2(1e-20));
    vec2 ramp = clamp((x - a) / mix(d, vec2(1.0), hard), 0.0, 1.0);
    vec2 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0 - 2.0 * t);
}
vec3 fxSmoothstep(vec3 a, vec3 b, vec3 x)
{
    vec3 d = b - a;
    bvec3 hard = lessThan(abs(d), vec3(1e-20));
    vec3 ramp = clamp((x - a) / mix(d, vec3(1.0), hard), 0.0, 1.0);
    vec3 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0 - 2.0 * t);
}
vec4 fxSmoothstep(vec4 a, vec4 b, vec4 x)
{
    vec4 d = b - a;
    bvec4 hard = lessThan(abs(d), vec4(1e-20));
    vec4 ramp = clamp((x - a) / mix(d, vec4(1.0), hard), 0.0, 1.0);
    vec4 t = mix(ramp, step(a, x), hard);
    return t * t * (3.0 - 2.0 * t);
}
)GLSL";

// The shared library proper. Passed through wrapBuiltinCalls, so every
// smoothstep/normalize/sqrt/pow/atan/log2/log call below runs as its fx
// wrapper. It may use the parameter uniforms Scope, Mask_Source, Luma_Key and
// Inertia (always declared by the header) but nothing that only some shader
// variants declare.
inline constexpr const char kFxCommonGlsl[] = R"GLSL(
// [SECTION] Uniforms bound by the pipeline
uniform vec2 maxUV;            // used fraction of the input texture
uniform sampler2D maskField;   // r mask, g small blur, b wide blur, a luma
uniform vec2 fieldTexel;       // one field texel in uv
uniform float beatClock;       // host bars elapsed, fractional
uniform sampler2D motionField; // r motion history, g raw motion, b luma
uniform sampler2D physField;   // rg body velocity (uv/s), ba spring displacement (uv)

uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;
uniform int stateIter;

uniform sampler2D echoTex0;
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;

uniform sampler2D preTex;
uniform vec2 preTexel;

const float PI = 3.14159265359;
const float TAU = 6.28318530718;

// [SECTION] Field access (positions are clamped to the picture first)
vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p)  { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }
vec4 field(vec2 p)    { return texture(maskField, clamp(p, 0.0, 1.0)); }

// Samplers cannot be indexed dynamically here, so the echo slot is chosen by
// branches; every index past 2 reads the oldest slot.
vec4 echoAt(int i, vec2 p)
{
    vec2 q = clamp(p, 0.0, 1.0);
    if (i == 0) return texture(echoTex0, q);
    if (i == 1) return texture(echoTex1, q);
    if (i == 2) return texture(echoTex2, q);
    return texture(echoTex3, q);
}

vec4 stateAt(vec2 p) { return texture(stateTex, clamp(p, 0.0, 1.0)); }
vec4 preAt(vec2 p)   { return texture(preTex, clamp(p, 0.0, 1.0)); }

// The texel under p, unfiltered. The index is clamped as well because p = 1
// lands one past the last texel; max() keeps the range valid when nothing is
// bound (size 0).
ivec2 fxCellIndex(vec2 p, ivec2 size)
{
    ivec2 c = ivec2(clamp(p, 0.0, 1.0) * vec2(size));
    return clamp(c, ivec2(0), max(size - 1, ivec2(0)));
}
vec4 stateCell(vec2 p) { return texelFetch(stateTex, fxCellIndex(p, textureSize(stateTex, 0)), 0); }
vec4 preCell(vec2 p)   { return texelFetch(preTex, fxCellIndex(p, textureSize(preTex, 0)), 0); }

// [SECTION] Space helpers; P space is uv with x scaled by the aspect ratio
float ASPECT() { return resolution.x / max(resolution.y, 1.0); }
float PX()     { return 1.0 / max(resolution.y, 1.0); }
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / max(ASPECT(), 1e-6), P.y); }
mat2 rot2(float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

// [SECTION] Hashes: sine-free, so they repeat identically on every GPU
float hash11(float p)
{
    p = fract(p * 0.1031);
    p *= p + 33.33;
    p *= p + p;
    return fract(p);
}
float hash21(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
vec2 hash22(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.xx + q.yz) * q.zy);
}
vec3 hash32(vec2 p)
{
    vec3 q = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yzz) * q.zyx);
}

// [SECTION] Noise
float vnoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// 3D simplex noise in its usual GLSL form: permutation polynomial mod 289,
// gradients on a 7x7 grid, Taylor-approximated inverse square root.
vec3 fxMod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 fxMod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 fxPermute(vec4 x) { return fxMod289(((x * 34.0) + 1.0) * x); }
vec4 fxTaylorInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

float snoise(vec3 v)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);

    // First corner: skew into the simplex lattice and back
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    // The other three corners, ordered by the largest offsets
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    // Permutations
    i = fxMod289(i);
    vec4 p = fxPermute(fxPermute(fxPermute(
                 i.z + vec4(0.0, i1.z, i2.z, 1.0))
               + i.y + vec4(0.0, i1.y, i2.y, 1.0))
               + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    // Gradients from a 7x7 grid mapped onto an octahedron
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);

    vec4 norm = fxTaylorInvSqrt(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    // Radial falloff of each corner's contribution
    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Five octaves of value noise, rotated per octave to hide the lattice;
// divided by the sum of the amplitudes so the result stays in 0..1.
float fbm2(vec2 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int o = 0; o < 5; ++o) {
        s += a * vnoise(p);
        p = rot2(0.5) * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}

// Four octaves of simplex noise, remapped to about 0..1.
float fbm3(vec3 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int o = 0; o < 4; ++o) {
        s += a * snoise(p);
        p = p * 2.02 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

// [SECTION] Input picture and subject mask
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Premultiplied, as the host delivers it; clamping keeps reads inside the
// visible part of a padded texture.
vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }

vec3 srcRGB(vec2 p)
{
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// Full-resolution subject mask, matching the choices of the mask pass.
float maskAt(vec2 p)
{
    if (Scope < 0.5)
        return 1.0;
    vec4 c = srcPM(p);
    if (int(Mask_Source + 0.5) == 1) {
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s)) * step(1e-4, c.a);
    }
    return c.a;
}

// Central difference of one maskField channel per uv unit; for the mask
// channels it points into the subject.
vec2 fieldGrad(vec2 p, int ch)
{
    // The channel is picked with a mask rather than by indexing a call
    // result, which some compilers handle poorly.
    vec4 pick = vec4(equal(ivec4(clamp(ch, 0, 3)), ivec4(0, 1, 2, 3)));
    vec2 e = fieldTexel * 1.5;
    float gx = dot(field(p + vec2(e.x, 0.0)) - field(p - vec2(e.x, 0.0)), pick);
    float gy = dot(field(p + vec2(0.0, e.y)) - field(p - vec2(0.0, e.y)), pick);
    return vec2(gx, gy) / max(2.0 * e, vec2(1e-8));
}

// [SECTION] Colour and output
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d)
{
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}

vec3 hex(int h)
{
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

vec4 outPM(vec3 c, float a)
{
    float al = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * al, al);
}

// The guard every effect's output passes. NaN and infinity are detected from
// the exponent bits, which no fast-math assumption can optimise away.
vec4 safePM(vec4 c)
{
    uvec4 ex = floatBitsToUint(c) & uvec4(0x7f800000u);
    if (any(equal(ex, uvec4(0x7f800000u))))
        return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// Lays a premultiplied HUD colour over a straight colour and its alpha.
void hudOver(inout vec3 col, inout float alpha, vec4 hud)
{
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4)
        col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// [SECTION] Physics in P space
vec2 bodyVelP(vec2 p)
{
    vec2 v = bodyVel(p) * 1.6;
    v.x *= ASPECT();
    return v;
}
vec2 inertiaP(vec2 p)
{
    vec2 d = inertiaD(p);
    d.x *= ASPECT();
    return d * Inertia;
}

// [SECTION] 3D volume from the keyed silhouette
// The soft and wide mask blurs act as an inflated height field and picture
// luma adds fine relief. Diffuse and specular are normalised against the flat
// normal, so a flat field gives back col unchanged.
vec3 vol3D(vec3 col, vec2 uv, float amt)
{
    if (amt <= 0.001)
        return col;
    vec2 e = fieldTexel * 2.0;
    vec4 F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));

    const vec2 kBody = vec2(0.65, 0.35); // weights of the wide (b) and small (g) blur
    vec2 gB = vec2(dot(Fx1.bg, kBody) - dot(Fx0.bg, kBody), dot(Fy1.bg, kBody) - dot(Fy0.bg, kBody));
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    vec2 gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
    vec3 N = normalize(vec3(-(gB * 7.0 + gM * 1.2 + gL * 1.8), 1.0));

    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(H.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = (1.0 - F.b >= 0.02) ? 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b) : 1.0;

    vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + vec3(spc * 0.55);
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + F.g * 0.5));
}

vec4 vol3DPM(vec4 pm, vec2 uv, float amt)
{
    vec3 c = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(c, uv, amt) * pm.a, pm.a);
}

// A glossy tube following a level line of the wide mask blur (the subject's
// outline), with slowly drifting lumps; premultiplied.
vec4 rimTube3(vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy)
{
    if (width <= 0.001)
        return vec4(0.0);
    float hw = 0.05 + 0.14 * width; // half width in wide-blur units
    float cb = 0.5 + inset * 0.2;   // the wide-blur level the tube follows
    float nz = (fbm2(uv * vec2(ASPECT(), 1.0) * 7.0 + vec2(0.0, time * 0.1)) - 0.5) * lumpy * 1.2;

    float w = 1.0 - abs(field(uv).b - cb) / hw + nz;
    if (w <= 0.0)
        return vec4(0.0);

    vec2 e = fieldTexel * 1.5;
    float wx = abs(field(uv + vec2(e.x, 0.0)).b - cb) - abs(field(uv - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(uv + vec2(0.0, e.y)).b - cb) - abs(field(uv - vec2(0.0, e.y)).b - cb);

    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + nz * 0.6, 1.0));

    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = pow(1.0 - N.z, 2.0);

    vec3 col = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(col * al, al);
}

// [SECTION] 3D studio look applied by the wrapper main to the effect output
#if defined(FX_STUDIO_FLAT) || defined(FX_STUDIO_NO_RIM)
// The builds for blocks where every texel of the mask field that the look
// reads is 0 (FX_STUDIO_FLAT): each read is 0, and so is the rim, whose
// level line lies far from 0 for the parameter's range; and for blocks where
// the wide blur under every pixel lies too far from that level line for the
// rim to show (FX_STUDIO_NO_RIM). The main pass makes sure of both. The
// zeros come from uniforms that are never set, so that the arithmetic that
// follows is the full build's, not one the compiler folds.
uniform vec4 fxFlatZero[7];
#endif
vec4 make3DPM(vec4 fx, vec2 uv, float relief, float edge, float shadow)
{
    // Geometry, as in vol3D
#ifdef FX_STUDIO_FLAT
    vec4 F = fxFlatZero[0];
    vec4 Fx1 = fxFlatZero[1];
    vec4 Fx0 = fxFlatZero[2];
    vec4 Fy1 = fxFlatZero[3];
    vec4 Fy0 = fxFlatZero[4];
#else
    vec2 e = fieldTexel * 2.0;
    vec4 F = field(uv);
    vec4 Fx1 = field(uv + vec2(e.x, 0.0));
    vec4 Fx0 = field(uv - vec2(e.x, 0.0));
    vec4 Fy1 = field(uv + vec2(0.0, e.y));
    vec4 Fy0 = field(uv - vec2(0.0, e.y));
#endif
    const vec2 kBody = vec2(0.65, 0.35);
    vec2 gB = vec2(dot(Fx1.bg, kBody) - dot(Fx0.bg, kBody), dot(Fy1.bg, kBody) - dot(Fy0.bg, kBody));
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    vec3 N = normalize(vec3(-(gB * 7.5 + gL * 2.2) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // Lights; the key swings with the body's motion so reflections slide as
    // on a turning object
    vec2 bv = bodyVel(uv) * 1.6;
    vec3 V = vec3(0.0, 0.0, 1.0);
    vec3 Lk = normalize(vec3(-0.45 - bv.x * 0.5, 0.62 - bv.y * 0.5, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    vec3 Hk = normalize(Lk + V);
    float nh = max(dot(N, Hk), 0.0);
    float coat = pow(nh, 110.0);
    float broad = pow(nh, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * df * 0.28 + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (coat * 0.95 + broad * 0.18)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;

    // Tone map, then push the saturation a little
    lit = 1.0 - exp(-lit * 1.7);
    float grey = dot(lit, vec3(0.299, 0.587, 0.114));
    lit = mix(vec3(grey), lit, 1.18);

    vec4 r = vec4(mix(c, lit, clamp(relief * 1.1, 0.0, 1.0)) * fx.a, fx.a);

    // Edge tube, tinted by the effect colour or, outside it, by the input
    // a little way inside the outline
#if defined(FX_STUDIO_FLAT) || defined(FX_STUDIO_NO_RIM)
    vec4 rim = fxFlatZero[5];
#else
    vec2 g = fieldGrad(uv, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(uv + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    // The main pass's block marks work out where this rim can show from
    // its inset (0.35) and lumps (0.55) here and its width, which the
    // wrapper main gives as 0.6 times "Studio_3D".
    vec4 rim = rimTube3(uv, edge, tint * 0.3, tint * 1.15 + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
#endif
    vec4 res = over(rim, r);

    // Soft drop shadow down and to the right, plus a tight contact shadow
#ifdef FX_STUDIO_FLAT
    float sh = smoothstep(0.05, 0.55, fxFlatZero[6].b) * 0.55 + smoothstep(0.3, 0.6, fxFlatZero[6].b) * 0.35;
#else
    float sh = smoothstep(0.05, 0.55, field(uv - vec2(0.02, -0.032)).b) * 0.55
             + smoothstep(0.3, 0.6, field(uv - vec2(0.004, -0.006)).b) * 0.35;
#endif
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}
)GLSL";

// The real entry point of the main shader. The effect's own main has been
// renamed fxMainTev; uniforms that only some effects have (Studio_3D,
// Motion_Mode, Motion) and the main-only samplers are used only inside the
// blocks whose defines guarantee them.
inline constexpr const char kFxWrapperMainGlsl[] = R"GLSL(
// [SECTION] Wrapper main
// Each framework step tests its parameter per pixel, unless the program is a
// build specialised for the steps that are on: it then defines FX_STEP_...
// as true or false in front of the text, so a step that is off costs
// nothing (many GPUs, and software rasterisers, run both sides of a branch
// even when a uniform makes it the same for every pixel).
#ifndef FX_STEP_INERTIA
#define FX_STEP_INERTIA (Inertia > 0.0)
#endif
#ifndef FX_STEP_INERTIA_PRE
#define FX_STEP_INERTIA_PRE (fxInertiaPre > 0.5)
#endif
#ifndef FX_STEP_STUDIO
#define FX_STEP_STUDIO (Studio_3D > 0.001)
#endif
#ifndef FX_STEP_REVEAL
#define FX_STEP_REVEAL (Motion_Mode > 0.5 && Motion > 0.001)
#endif

void main()
{
    vec2 uv0 = i_uv / maxUV; // undisplaced normalised position
#ifdef FX_STILL_PICTURE
    // Where the reveal at full "Motion" leaves every pixel still, it gives
    // the input as it is, whatever the effect drew.
    fragColor = safePM(srcPM(uv0));
#else
    fxUV = i_uv;
    fxUV0 = i_uv;            // stays put, for screen-fixed overlays

#if FX_GENERIC_INERTIA
    // The effect rides the subject with lag and overshoot, as one piece.
    if (FX_STEP_INERTIA) {
        vec2 Dm;
        if (FX_STEP_INERTIA_PRE) {
            // Low-passed once per frame by the inertia pass (large outputs)
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        } else {
            // The same 9-tap golden-angle disc, taken here
            vec2 sum = vec2(0.0);
            float aspYX = resolution.y / max(resolution.x, 1.0);
            for (int k = 0; k < 9; ++k) {
                float ang = 2.39996 * float(k);
                float rad = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
                vec2 o = vec2(cos(ang) * rad * aspYX, sin(ang) * rad);
                sum += inertiaD(uv0 + o) * (k == 0 ? 2.0 : 1.0);
            }
            Dm = sum / 10.0;
        }
        float dl = length(Dm);
        if (dl > 0.02)
            Dm *= 0.02 / dl;
        Dm *= smoothstep(0.0015, 0.005, dl); // no micro-jitter at rest
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainTev();

    // The studio look and the reveal combine premultiplied colours, but the
    // rim's highlight tint and the saturation push can exceed 1, and a
    // "Motion" outside 0..1 extrapolates the blend: each step ends with the
    // same guard as the effect, so the output stays a valid premultiplied
    // colour.
#if FX_MAKE_3D
    if (FX_STEP_STUDIO)
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7));
#endif

#if FX_MOTION_REVEAL
    // Still parts show the input, blended by the strength Motion.
    if (FX_STEP_REVEAL) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = safePM(mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion)));
    }
#endif
#endif
}
)GLSL";

}  // namespace fx::glsl
