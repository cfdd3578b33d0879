#pragma once
// Shader texts of the input-stabilisation, motion-history and field passes.
// They run at field or input size before the main shader; each fragment text
// reads the varying "uv" of kQuadVS and writes "fragColor". Unlike the main
// shader they are not passed through wrapBuiltinCalls, so every smoothstep
// here is the built-in one and is only called with rising edges.
//
// Channel layouts written here are what the shader library and the debris
// passes read:
//   maskField   r mask, g small blur, b wide blur, a luma x alpha
//   motionField r motion history, g raw motion, b luma (next reference), a 1
//   maskRaw     r mask, a luma x alpha (before the blurs)
//   blurTemp    r small blur, g wide blur, both across only (RG16F)
//   physTex     rg body velocity (uv/s), ba spring displacement (uv, +-0.08)
//   physVTex    rg spring velocity, b mask small blur, a luma of its frame
//   inertia     rg low-passed displacement, b 0, a 1
//   revealField r motion history, g raw motion, b 0, a 1

#include <algorithm>
#include <array>
#include <cstddef>

namespace fx::glsl {

// Shader texts joined at compile time into one terminated text.
template <std::size_t... N>
constexpr auto joinText(const char (&... parts)[N])
{
    std::array<char, (N + ...) - sizeof...(N) + 1> text{};
    std::size_t at = 0;
    ((std::copy_n(parts, N - 1, text.begin() + at), at += N - 1), ...);
    return text;
}

// Vertex shader shared by every auxiliary pass: the screen quad as given.
inline constexpr const char kQuadVS[] = R"GLSL(#version 410 core
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
)GLSL";

// Input alpha stabilisation. The alpha edge of a keyed subject follows small
// flicker slowly and real changes (0.45 or more) at once; a pixel whose alpha
// almost vanished keeps the previous colour under the fading alpha. It runs
// at the size of the previous stabilised frame, so that one is read texel by
// texel; so is the input where it has that size, which is the texel the
// bilinear read at the pixel's centre lands on. An input of another size (a
// reduced render scale) is scaled bilinearly: kStabScaledFS.
inline constexpr const char kStabGlsl[] = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture; // whole texture (no maxUV)
uniform sampler2D prevTex;      // previous stabilised frame
uniform float amin;             // minimum follow rate per frame
uniform float warm;             // 0 while the history is not valid yet

void main()
{
    ivec2 texel = ivec2(gl_FragCoord.xy);
#ifdef FX_STAB_SCALED
    vec4 c = texture(inputTexture, uv);
#else
    vec4 c = texelFetch(inputTexture, texel, 0);
#endif
    vec4 p = texelFetch(prevTex, texel, 0);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float a = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    vec3 s = vec3(0.0);
    if (c.a > 0.02)
        s = c.rgb / c.a;
    else if (p.a > 0.001)
        s = p.rgb / p.a;
    fragColor = vec4(s * a, a);
}
)GLSL";
inline constexpr auto kStabText = joinText("#version 410 core\n", kStabGlsl);
inline constexpr auto kStabScaledText = joinText("#version 410 core\n#define FX_STAB_SCALED 1\n", kStabGlsl);
inline constexpr const char* kStabFS = kStabText.data();
inline constexpr const char* kStabScaledFS = kStabScaledText.data();

// Motion history for the reveal, at input size: a pixel counts as moving
// when at least three of its 3x3 neighbours changed (five saturate); the
// history spreads a little and fades by "decay". Every texture has the
// target's size, so each tap is the texel under it, held at the edges.
inline constexpr const char kHistFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform float thr;
uniform float decay;
uniform float warm;

ivec2 last; // the far corner's texel
ivec2 held(ivec2 p) { return clamp(p, ivec2(0), last); }

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float rawAt(ivec2 p)
{
    vec4 cur = texelFetch(curTex, held(p), 0);
    vec4 prev = texelFetch(prevTex, held(p), 0);
    float d = max(abs(lum(cur.rgb) - lum(prev.rgb)), abs(cur.a - prev.a) * 0.8);
    return d >= thr ? 1.0 : 0.0;
}

float histAt(ivec2 p) { return texelFetch(histTex, held(p), 0).r; }

void main()
{
    last = textureSize(curTex, 0) - 1;
    ivec2 p = ivec2(gl_FragCoord.xy);
    float n = 0.0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            n += rawAt(p + ivec2(i, j));
    float raw = smoothstep(2.5, 5.0, n) * warm;

    float hb = 0.5 * texelFetch(histTex, p, 0).r
             + 0.125 * (histAt(p + ivec2(2, 0)) + histAt(p - ivec2(2, 0))
                      + histAt(p + ivec2(0, 2)) + histAt(p - ivec2(0, 2)));
    float h = max(raw, hb * decay);
    fragColor = vec4(h, raw, 0.0, 1.0);
}
)GLSL";

// Subject mask at field size from a 2x2 supersample of the input, so thin
// edges still register. maskMode: 0 input alpha, 1 luma key, 2 whole frame.
// The same four samples give the motion pass its luma (kMaskMotionFS).
inline constexpr const char kMaskGlsl[] = R"GLSL(
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// x the mask, y the luma of the straight colour times alpha, z the luma of
// the colour as given; each the mean of the four samples.
vec3 maskSamples()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    float lp = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 off = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = texture(inputTexture, clamp(uv + off, 0.0, 1.0) * maxUV);
        vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
        float y = lum(s);
        float t;
        if (mode == 1)
            t = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * (c.a >= 0.0001 ? 1.0 : 0.0);
        else if (mode >= 2)
            t = 1.0;
        else
            t = c.a;
        m += t;
        l += y * c.a;
        lp += lum(c.rgb);
    }
    return vec3(m * 0.25, l * 0.25, 0.25 * lp);
}
)GLSL";

inline constexpr auto kMaskText = joinText("#version 410 core\n", kMaskGlsl, R"GLSL(
void main()
{
    vec3 mask = maskSamples();
    fragColor = vec4(mask.x, 0.0, 0.0, mask.y);
}
)GLSL");
inline constexpr const char* kMaskFS = kMaskText.data();

// The mask (output 0) and the motion detection (output 1) in one draw, from
// the same samples. Motion is detected against the previous frame's luma
// (kept in b); the history trail spreads to the neighbours and fades, never
// sticks.
inline constexpr auto kMaskMotionText = joinText("#version 410 core\n", kMaskGlsl, R"GLSL(
layout(location = 1) out vec4 motionOut;
uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;

void main()
{
    vec3 mask = maskSamples();
    fragColor = vec4(mask.x, 0.0, 0.0, mask.y);

    float Lc = mask.z;
    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(Lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r
                     + texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    motionOut = vec4(hist, raw, Lc, 1.0);
}
)GLSL");
inline constexpr const char* kMaskMotionFS = kMaskMotionText.data();

// The texel at p of a texture of the pass's own size: past its far edges,
// the edge texel, as the sampler clamps.
inline constexpr const char kTexelAtGlsl[] = R"GLSL(
vec4 texelAt(sampler2D s, ivec2 p)
{
    return texelFetch(s, min(p, textureSize(s, 0) - 1), 0);
}
)GLSL";

// Separable blur computing both kernels in the same two passes: a small one
// (9 taps, sigma 2 texels) and a wide one (15 taps at a stride of 3, sigma
// 12 texels). The horizontal pass blurs the raw mask (r) into a two-channel
// target; the vertical pass continues with both, puts the raw mask and luma
// beside them and smooths the result over time (below). Every tap is a texel
// centre, so it is read as that texel; taps past the edge repeat the edge
// texel.
inline constexpr const char kBlurGlsl[] = R"GLSL(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

vec4 tap(ivec2 p, ivec2 last, int offset)
{
    return texelFetch(src, clamp(p + AXIS * offset, ivec2(0), last), 0);
}

// The small (x) and the wide (y) blur at this texel.
vec2 blurred()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;

    float ss = 0.0;
    float sw = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        ss += tap(p, last, i).SMALL * w;
        sw += w;
    }

    float ls = 0.0;
    float lw = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        ls += tap(p, last, 3 * i).WIDE * w;
        lw += w;
    }

    return vec2(ss / sw, ls / lw);
}
)GLSL";

inline constexpr auto kBlurHorizontalText = joinText(R"GLSL(#version 410 core
#define AXIS ivec2(1, 0)
#define SMALL r
#define WIDE r
)GLSL", kBlurGlsl, R"GLSL(
void main()
{
    fragColor = vec4(blurred(), 0.0, 0.0);
}
)GLSL");
inline constexpr const char* kBlurHorizontalFS = kBlurHorizontalText.data();

// The vertical pass, then the temporal smoothing of the blurred mask, per
// channel: small differences follow at the minimum rate, large ones at once.
inline constexpr auto kBlurVerticalText = joinText(R"GLSL(#version 410 core
#define AXIS ivec2(0, 1)
#define SMALL r
#define WIDE g
)GLSL", kBlurGlsl, kTexelAtGlsl, R"GLSL(
uniform sampler2D maskTex; // the raw mask (r) and luma (a)
uniform sampler2D prevTex; // the smoothed field of the previous frame
uniform float amin;
uniform float warm;

void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 m = texelAt(maskTex, at);
    vec4 c = vec4(m.r, blurred(), m.a);
    vec4 p = texelAt(prevTex, at);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
)GLSL");
inline constexpr const char* kBlurVerticalFS = kBlurVerticalText.data();

// What the flow of the body physics reads at every texel, made once per
// frame so that the physics window does not take it again for each of its 25
// samples: the spatial gradient of the soft signal (central differences of
// one texel, per uv unit) and its change since the previous frame (per
// second). All three are linear in the field's texels, so a bilinear read of
// this texture between texel centres gives what the same differences of
// bilinear reads of the field would (beyond the outermost centres the
// physics scales the gradient across the border, see kPhysWindowGlsl).
// Output 1 puts side by side, as copies of the same half floats, what the
// physics reads at each of its eight neighbours: the previous body velocity
// (rg) and the small blur of the mask (b); one bilinear read of it gives what
// a read of each texture would.
inline constexpr auto kPhysInputText = joinText(R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 ringOut;
uniform sampler2D fieldTex; // smoothed mask field of this frame
uniform sampler2D physTex;  // previous body velocity (rg), displacement (ba)
uniform sampler2D physVTex; // previous spring velocity (rg), reference signal (ba)
uniform vec2 fieldTexel;
uniform float dt;
)GLSL", kTexelAtGlsl, R"GLSL(
// The soft mask lightly mixed with luma: the signal the flow tracks
float sig(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return f.g * 0.75 + f.a * 0.25;
}

void main()
{
    vec2 e = fieldTexel;
    float h = max(dt, 1e-4);
    float gx = (sig(uv + vec2(e.x, 0.0)) - sig(uv - vec2(e.x, 0.0))) / (2.0 * e.x);
    float gy = (sig(uv + vec2(0.0, e.y)) - sig(uv - vec2(0.0, e.y))) / (2.0 * e.y);
    vec4 pv = texture(physVTex, uv);
    float t = (sig(uv) - (pv.b * 0.75 + pv.a * 0.25)) / h;
    fragColor = vec4(gx, gy, t, 0.0);
    ivec2 at = ivec2(gl_FragCoord.xy);
    ringOut = vec4(texelAt(physTex, at).rg, texelAt(fieldTex, at).g, 0.0);
}
)GLSL");
inline constexpr const char* kPhysInputFS = kPhysInputText.data();

// The physics pass in three pieces: the opening (declarations and the texel's
// own state), the flow window's sums (and RING, the read at a neighbour), and
// the solve that follows them. The pass fills its window and its neighbours
// from kPhysInputFS; a test fills them from the field and the state
// directly, with the same opening and solve.
inline constexpr const char kPhysOpenGlsl[] = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 bodyOut;
uniform sampler2D fieldTex; // smoothed mask field of this frame
uniform sampler2D physTex;  // previous body velocity (rg), displacement (ba)
uniform sampler2D physVTex; // previous spring velocity (rg), reference signal (ba)
uniform sampler2D physIn;   // gradient (rg) and change (b) of the soft signal
uniform sampler2D physRing; // previous body velocity (rg), small mask blur (b)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;

// From the exponent bits, which no fast-math assumption can optimise away.
bool finite(vec4 v)
{
    return all(notEqual(floatBitsToUint(v) & uvec4(0x7f800000u), uvec4(0x7f800000u)));
}

void main()
{
    vec2 e = fieldTexel;
    float h = max(dt, 1e-4);
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

)GLSL";

inline constexpr const char kPhysSolveGlsl[] = R"GLSL(    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001; // Tikhonov regularisation
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn)); // keying and sensor noise is not motion

    float trust = smoothstep(20.0, 200.0, tr) * warm; // only where there is structure

    // Velocity of the neighbours; those inside the body count more
    vec2 nsum = vec2(0.0);
    float nw = 0.0;
    for (int k = 0; k < 8; ++k) {
        float ang = 6.2831853 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(ang), sin(ang)) * e * 2.5;
        vec3 r = RING(q);
        float wk = 0.3 + r.b;
        nsum += r.rg * wk;
        nw += wk;
    }
    vec2 nbr = nsum / nw;

    // The body keeps its velocity longer than empty space
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-h * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, trust * 0.6) * warm;
    vec2 acc = clamp((vel - Pp.rg) / h, -6.0, 6.0);

    // Damped spring: natural frequency 1.6 Hz, damping ratio 0.35
    const float kSpring = 101.0;
    float cDamp = 2.0 * 0.35 * sqrt(kSpring);
    vec2 sv = Vp.rg + (-kSpring * Pp.ba - cDamp * Vp.rg - acc * 3.0 * inertia) * h;
    vec2 D = clamp(Pp.ba + sv * h, -0.08, 0.08);

    fragColor = vec4(sv * warm, F.g, F.a);
    bodyOut = vec4(vel, D * warm);

    // The state integrates itself, so a value that is not finite would stay
    // for good: such a texel is put at rest and starts again from there.
    if (!finite(fragColor) || !finite(bodyOut)) {
        fragColor = vec4(0.0, 0.0, finite(F) ? F.ga : vec2(0.0));
        bodyOut = vec4(0.0);
    }
}
)GLSL";

inline constexpr const char kPhysWindowGlsl[] = R"GLSL(    // The previous body velocity (rg) and the small mask blur (b) at q
#define RING(q) texture(physRing, (q)).rgb
    // A sample beyond the outermost texel centres reads the gradient of the
    // edge texel, where the differences of the clamped field's own reads
    // fall off to zero over the first texel outside, the field being flat
    // there: the gradient across that border is scaled down to match. The
    // places count texels from the first texel's centre, in exact halves.
    vec2 last = vec2(textureSize(physIn, 0)) - 1.0;
    vec2 here = gl_FragCoord.xy - 0.5;
    vec2 kept[5];  // per row and column of the window
    for (int k = 0; k < 5; ++k) {
        vec2 at = here + float(k - 2) * 1.5;
        kept[k] = max(1.0 - max(max(-at, at - last), 0.0), 0.0);
    }
    // Weighted least-squares flow
    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec3 d = texture(physIn, uv + vec2(float(i), float(j)) * e * 1.5).rgb;
            float gx = d.r * kept[i + 2].x;
            float gy = d.g * kept[j + 2].y;
            float t = d.b;
            float w = exp(-float(i * i + j * j) * 0.25);
            Sxx += gx * gx * w;
            Sxy += gx * gy * w;
            Syy += gy * gy * w;
            Sxt += gx * t * w;
            Syt += gy * t * w;
        }
    }
)GLSL";

// Body physics: optical flow of the soft mask (regularised Lucas-Kanade over
// a 5x5 window, from the gradients and changes of kPhysInputFS), a body
// velocity that spreads from neighbours and decays, and a damped spring
// driven by the body's acceleration. One draw writes both halves of the
// state: output 0 (physVTex) the spring velocity and the reference signal,
// output 1 (physTex) the body velocity and the spring displacement.
inline constexpr auto kPhysText = joinText(kPhysOpenGlsl, kPhysWindowGlsl, kPhysSolveGlsl);
inline constexpr const char* kPhysFS = kPhysText.data();

// Low-pass of the spring displacement over a 9-tap golden-angle disc, made
// once per frame for large outputs instead of per output pixel.
inline constexpr const char kInertiaFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX; // viewport height / width, keeps the disc round

void main()
{
    vec2 sum = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 9; ++k) {
        float ang = 2.39996 * float(k);
        float rad = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(ang) * rad * aspYX, sin(ang) * rad);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        wsum += w;
    }
    fragColor = vec4(sum / wsum, 0.0, 1.0);
}
)GLSL";

}  // namespace fx::glsl
