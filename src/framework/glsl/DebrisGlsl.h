#pragma once
// Shader texts of the debris particle system. They read the piece state
// from four 96 x 1 RGBA32F textures, one texel per piece:
//   s0  pos.x  pos.y  vel.x  vel.y        (picture uv, y up; uv per second)
//   s1  life   grav   angle  spin         (life 1 at birth down to 0)
//   s2  size   phase  spawned lifeScale   (spawned 1 only in the birth frame)
//   s3  z      vz     tilt   tiltSpeed    (z < 0 is towards the camera)
// The atlas is 12 x 8 cells of 32 x 32 pixels; piece i owns the cell in
// column i mod 12, row i div 12, holding the picture it was born with.
//
// The state textures are read with texelFetch: they are linearly filtered
// like every render target, and a piece must never see its neighbour's state.
//
// Every smoothstep here is the built-in one and is only called with rising
// edges.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/DebrisMaterials.h"
#include "framework/glsl/FieldPassGlsl.h"

namespace fx::glsl {

// One update of every piece. All four passes of a frame compute the complete
// update from the same (previous) state; "stage" only selects which four
// values this pass writes, which replaces a render with four outputs.
inline constexpr const char kDebrisSimFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // the effect's output of this frame
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;    // rg body velocity (uv per second)
uniform sampler2D fieldTex;   // r mask, g small blur, b wide blur
uniform sampler2D motionTex;  // r motion history (or the mask field when unused)
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mCollide;
uniform float mFloor;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float h21(float a, float b) { return h21(vec2(a, b)); }

// Gradient of the wide mask blur by central differences 0.004 either side,
// left unscaled: only its direction and whether it vanishes are used. The
// wide blur falls from inside to outside, so the outward normal is its
// negative.
vec2 maskGradient(vec2 p)
{
    const float d = 0.004;
    return vec2(texture(fieldTex, p + vec2(d, 0.0)).b - texture(fieldTex, p - vec2(d, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, d)).b - texture(fieldTex, p - vec2(0.0, d)).b);
}

void main()
{
    int index = int(gl_FragCoord.x);
    ivec2 texel = ivec2(index, 0);
    float i = float(index);

    vec4 st0 = texelFetch(s0Tex, texel, 0);
    vec4 st1 = texelFetch(s1Tex, texel, 0);
    vec4 st2 = texelFetch(s2Tex, texel, 0);
    vec4 st3 = texelFetch(s3Tex, texel, 0);

    vec2 pos = st0.xy;
    vec2 vel = st0.zw;
    float life = st1.x;
    float grav = st1.y;
    float angle = st1.z;
    float spin = st1.w;
    float size = st2.x;
    float phase = st2.y;
    float z = st3.x;
    float vz = st3.y;
    float tilt = st3.z;
    float tiltSpeed = st3.w;
    // A stored life multiplier of 0.1 or less is the cleared state: 1.
    float L = st2.w > 0.1 ? st2.w : 1.0;
    float spawned = 0.0;
    bool unchanged = false;

    if (life > 0.0) {
        // [SECTION] Drag and gravity, solved exactly so any frame step gives
        // the same path. Bigger pieces have a longer time constant and fall
        // clearly faster.
        float sizeMid = (mSizeMin + mSizeMax) * 0.5;
        float tau = max(mTau * clamp(size / max(sizeMid, 1e-4), 0.35, 2.8), 1e-4);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav) * tau;
        vec2 vOld = vel;
        vel = gv + (vOld - gv) * k;
        pos += gv * dt + (vOld - gv) * tau * (1.0 - k);

        // [SECTION] Turbulence: a random kick per frame, scaled by sqrt(dt)
        // so its strength does not depend on the frame rate.
        vel += (vec2(h21(i, seed), h21(seed, i + 5.0)) - 0.5) * mTurb * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;

        // [SECTION] Collision with the moving subject, in aspect space so
        // the reflection is round. Young pieces are still leaving the body
        // and pieces far off the subject's plane pass it.
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 F = texture(fieldTex, pos);
            if (F.r > 0.5) {
                vec2 g = maskGradient(pos);
                vec2 gP = vec2(g.x / aspect, g.y);
                float gLen = length(gP);
                if (gLen > 1e-6) {
                    vec2 n = -gP / gLen;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = texture(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        // Grazing hits make it tumble.
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tiltSpeed += abs(vn) * 6.0 * fr;
                        vec2 w = bP + vr;
                        vel = vec2(w.x / aspect, w.y);
                    }
                    float pen = max((F.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // [SECTION] Floor: falling pieces bounce, settle and lie down flat.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06)
                        vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tiltSpeed *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, round(tilt / 3.14159) * 3.14159, 0.25);
            }
        }

        // [SECTION] Side walls.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        // [SECTION] Depth and rotations.
        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);
        angle += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tiltSpeed * dt;
        tiltSpeed *= exp(-dt / 2.0);

        // [SECTION] Ageing; a piece that leaves the frame region dies at once.
        life -= dt / (mLife * L);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35)
            life = 0.0;
    } else {
        // [SECTION] Birth on the subject's outline where it moves fast.
        bool born = false;
        if (h21(i, seed) < min(amount * 0.6 * mSpawn, 0.95)) {
            for (int kc = 0; kc < 24; ++kc) {
                float fk = float(kc);
                vec2 c = vec2(h21(i * 1.37 + fk, seed * 1.1), h21(fk * 2.11 + i, seed * 1.7 + 3.0));
                vec2 bv = texture(physTex, c).rg * 1.6;
                float spd = length(bv * vec2(aspect, 1.0));
                float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;  // 1 on the outline
                float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
                if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6)
                    continue;
                vec2 g = maskGradient(c);
                float gLen = length(g);
                vec2 nout = gLen > 1e-5 ? -g / gLen : vec2(0.0);
                // Slow undersides of liquids drip; everything else needs a
                // fast move to shed.
                bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
                if (spd < 0.15 && !drip)
                    continue;
                if (drip && h21(i + 3.0, seed * 2.3) > 0.25)
                    continue;

                vec4 hh = vec4(h21(i, seed + 7.0), h21(i + 9.0, seed), h21(seed, i * 3.0), h21(seed * 0.7, i + 11.0));
                float strong = smoothstep(0.15, 1.2, spd);  // gentle to violent move
                vec2 carried = bv * mInherit * inertia;

                pos = c;
                if (drip)
                    vel = vec2(0.0, -0.05);
                else
                    vel = carried
                        + nout * mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong) * vec2(1.0 / aspect, 1.0) * inertia
                        + (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                // Some fly at the camera, some away.
                z = 0.0;
                vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
                life = 1.0;
                grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
                angle = 0.0;
                spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
                tilt = 0.0;
                tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

                // Size: moves push it towards one end of the range, then a
                // wide log-normal spread gives tiny bits and a few big chunks.
                float sMid = (mSizeMin + mSizeMax) * 0.5;
                float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
                size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
                size *= exp((hh.w - 0.5) * 1.9);
                size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);

                // Mass: light pieces are flung harder, heavy ones lag.
                float massK = clamp(size / max(sMid, 1e-4), 0.4, 2.5);
                if (!drip)
                    vel = (vel - carried) / sqrt(massK) + carried * (0.7 + 0.6 * fract(hh.y * 5.3));

                L = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
                phase = hh.x * 97.0;
                spawned = 1.0;
                born = true;
                break;
            }
        }
        unchanged = !born;
    }

    // [SECTION] Output of this pass's stage. A dead piece that is not born
    // keeps its stored values (life written as 0 at most).
    if (stage < 0.5)
        fragColor = vec4(pos, vel);
    else if (stage < 1.5)
        fragColor = vec4(max(life, 0.0), grav, angle, spin);
    else if (stage < 2.5)
        fragColor = vec4(size, phase, spawned, unchanged ? st2.w : L);
    else
        fragColor = vec4(z, vz, tilt, tiltSpeed);
}
)GLSL";

// Atlas capture: a piece born this frame gets the square of its size around
// the birth point, taken from the effect's output; every other cell keeps
// what it had.
inline constexpr const char kDebrisAtlasFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;  // just written
uniform sampler2D s2Tex;  // just written
uniform float aspect;

void main()
{
    vec2 t = min(floor(uv * vec2(12.0, 8.0)), vec2(11.0, 7.0));
    int index = int(t.y) * 12 + int(t.x);
    vec4 st2 = texelFetch(s2Tex, ivec2(index, 0), 0);
    if (st2.b < 0.5) {
        // Same size as this target: the texel under the fragment, exactly.
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec4 st0 = texelFetch(s0Tex, ivec2(index, 0), 0);
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;  // -1 to 1 across the cell
    fragColor = texture(fxTex, st0.xy + loc * st2.x * vec2(1.0 / aspect, 1.0));
}
)GLSL";

// Where the quad of a piece must reach on the output, and where the quad
// goes; the vertex shader opens with kDebrisQuadVertexGlsl and
// kDebrisShadeGlsl (the uniforms) goes before this. The box (P units), from
// the piece's setup, is the composite's own reject circle around the centre,
// cut down to the shape's extent around the centre moved by the flutter,
// where that is smaller: beyond the shape's extent the coverage stays at most
// 1e-4 before the composite's later factors (none above 1) and its
// end-of-life blob, so the composite skips the piece there (coverage 0.001
// or less) anyway. A gas cloud's reach is worked out per piece instead: its
// coverage is spread over a growing area and fades with its life, so most of
// its fixed reach would be skipped. The radii are in units of the piece's
// size, after the motion-blur squeeze the composite applies; `margin` and
// one per cent are slack for rounding.
inline constexpr const char kDebrisReachGlsl[] = R"GLSL(
// Where the shape's coverage can exceed 1e-4, in sizes from its centre (gas
// has gasReach below).
float shapeReach(float spd, float blurLen)
{
    if (mShape == 0) return 0.94;               // chunk: outline radius at most 0.72 + 0.14 + 0.08
    if (mShape == 1) return 0.82;               // cut polygon
    if (mShape == 2) return 1.09;               // leaf: |y| <= 1, |x| < 0.42
    if (mShape == 3) return 1.0 + mStretch * spd * 8.0 + blurLen;  // droplet, stretched along its motion
    if (mShape == 5) return 13.5;               // glint: the halo 0.18 / (1 + 10 r^2)
    if (mShape == 6) {                          // spark: a streak of length len, half width 1.24
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        return sqrt(len * len + 1.24 * 1.24);
    }
    if (mShape == 7) return 1.0;                // grain
    return 0.99;                                // digital square: corners at 0.7 in both axes
}

// At least the gas cloud's coverage (as the composite takes it) beyond t
// sizes from its centre, before the cut, where its two lobes' centres lie at
// most along1 and along2 sizes out: each lobe at its nearest, the
// end-of-life blob at its widest (foreshortening only narrows it), and every
// factor that is the same across the piece, from the piece's setup (the
// end-of-life blend in p2.y, the growth squared in p8.w, the factors of the
// end of life, depth and age in p9.xyz). "Beyond" is a circle of radius t
// with the lobes' distances from the centre (0.45 and 0.4), or a half-plane
// t out along a direction with the lobes' projections on it.
float gasCoverageBound(float t, float along1, float along2, vec4 p2, vec4 p8, vec4 p9)
{
    float d1 = max(t - along1, 0.0);
    float d2 = max(t - along2, 0.0);
    float m = (exp(-2.2 * t * t) + 0.7 * exp(-3.0 * d1 * d1) + 0.6 * exp(-3.5 * d2 * d2)) * 0.32 / p8.w;
    float blob = exp(-1.6 * t * t) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, p2.y) * p9.x;
    return m * p9.y * p9.z;
}

// Where that bound falls to 0.0009 (a tenth below the cut, against
// rounding), in sizes from 0 to `reach`, where it is below that already, in
// `steps` halvings; the bound falls with t. A bound that is not a number
// counts as above.
float gasSearch(float reach, int steps, float along1, float along2, vec4 p2, vec4 p8, vec4 p9)
{
    float lo = 0.0;
    float hi = reach;
    for (int k = 0; k < steps; ++k) {
        float mid = 0.5 * (lo + hi);
        if (gasCoverageBound(mid, along1, along2, p2, p8, p9) <= 0.0009)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// Where the gas cloud's coverage can exceed 0.0009, in sizes from its centre
// in any direction: below that at 2.46 sizes for any piece (born with life
// 1, which only falls).
float gasReach(vec4 p2, vec4 p8, vec4 p9) { return gasSearch(2.46, 10, 0.45, 0.4, p2, p8, p9); }

// How far the gas cloud can reach along the unit direction v (in the
// cloud's own units, the space of l), in sizes: no further than `reach`, its
// reach in every direction, which the search narrows to within a 64th.
float gasSupport(vec2 v, float reach, vec4 p2, vec4 p6, vec4 p8, vec4 p9)
{
    return gasSearch(reach, 6, dot(v, p6.xy), dot(v, p6.zw), p2, p8, p9);
}

// How far a leaf can reach along the unit direction v, in sizes: its
// outline lies within |lf.x| < 0.42 and |lf.y| <= 1, so |l.x| < 0.42 fore;
// at the end of its life the blob adds, outside that outline, at most
// 0.35 endB 0.85 exp(-1.6 |lf|^2) times the factors of p9, which is below
// 0.0009 beyond an ellipse. A bound that is not finite gives a reach too far
// for any octagon.
float leafSupport(vec2 v, vec4 p2, vec4 p3, vec4 p9)
{
    float fore = p3.z;
    float reach = 0.42 * fore * abs(v.x) + abs(v.y);
    float k = 0.85 * 0.35 * p2.y * p9.x * p9.y * p9.z;
    if (isnan(k) || isinf(k))
        return 1e30;
    if (k > 0.0009) {
        float rho = sqrt(log(k / 0.0009) / 1.6);
        reach = max(reach, rho * length(vec2(fore * v.x, v.y)));
    }
    return reach;
}

// A gas cloud's or a leaf's own octagon on the output (P units): the eight
// lines u_k . (P - centre) = H_k, u_k at k eighths of a turn, each as far
// out as the shape reaches in that direction (and no further than the
// composite's reject circle), with the same slack as pieceBox. A cloud's
// lobes lie to one side and the motion blur stretches a shape along one
// axis, so this holds about a sixth fewer pixels than the octagon around a
// cloud's reach in every direction; a leaf is long and narrow, and its box
// around its reach in every direction held about 2.4 times what this does.
// corner[k] is where lines k and k + 1 meet. False where the octagon does
// not apply (another shape, a grid snap), or is not finite, or not convex.
bool shapeOctagon(float reach, vec4 p0, vec4 p1, vec4 p2, vec4 p3, vec4 p5, vec4 p6, vec4 p8, vec4 p9,
                  out vec2 corner[8])
{
    for (int k = 0; k < 8; ++k)
        corner[k] = vec2(0.0);
    if ((mShape != 4 && mShape != 2) || mQuant > 0.5)
        return false;
    const float h = 0.70710678;  // cos and sin of an eighth of a turn
    const vec2 dirs[8] = vec2[8](vec2(1.0, 0.0), vec2(h, h), vec2(0.0, 1.0), vec2(-h, h), vec2(-1.0, 0.0),
                                 vec2(-h, -h), vec2(0.0, -1.0), vec2(h, -h));
    vec2 cp = p0.xy;
    float ext = p0.z;
    float sz = p0.w;
    vec2 centre = cp + vec2(p5.y, 0.0);  // moved by the flutter
    float ca = p3.x;
    float sa = p3.y;
    // The motion blur squeezes P - centre along e by 1 - p8.z, so the cloud
    // reaches 1 / (1 - p8.z) = 1 + blurLen as far along e.
    vec2 e = p8.xy;
    float stretch = p8.z > 0.0 ? p1.w : 0.0;
    float H[8];
    for (int k = 0; k < 8; ++k) {
        vec2 u = dirs[k];
        vec2 w = u + e * (dot(e, u) * stretch);
        vec2 v = vec2(ca * w.x + sa * w.y, -sa * w.x + ca * w.y);  // turned as l is
        float len = length(v);
        float sizes = mShape == 4 ? gasSupport(v / len, reach, p2, p6, p8, p9) : leafSupport(v / len, p2, p3, p9);
        float along = sz * len * sizes * 1.01 + margin;
        H[k] = min(along, ext + margin - dot(u, centre - cp));
    }
    // A line that the two beside it already make redundant is moved in to
    // where they meet, which loses nothing; then every line holds an edge.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 8; ++k)
            H[k] = min(H[k], (H[(k + 7) % 8] + H[(k + 1) % 8]) * h);
    bool usable = true;
    for (int k = 0; k < 8; ++k) {
        usable = usable && !(isnan(H[k]) || isinf(H[k])) && H[k] <= (H[(k + 7) % 8] + H[(k + 1) % 8]) * h;
        // Lines k and k + 1 meet here (their directions an eighth apart).
        vec2 a = dirs[k];
        vec2 b = dirs[(k + 1) % 8];
        corner[k] = centre + vec2(H[k] * b.y - H[(k + 1) % 8] * a.y, H[(k + 1) % 8] * a.x - H[k] * b.x) / h;
    }
    return usable;
}

// False when the box is not finite: such a piece covers the whole output.
// reachSizes: how far the shape reaches from its centre, in sizes.
bool pieceBox(vec4 p0, vec4 p1, vec4 p2, vec4 p5, vec4 p8, vec4 p9, out vec2 lo, out vec2 hi, out float reachSizes)
{
    vec2 cp = p0.xy;
    float ext = p0.z;
    float sz = p0.w;
    float spd = p1.z;
    float blurLen = p1.w;
    float endB = p2.y;
    // The end of life melts into a blob of radius 2.1 sizes.
    reachSizes = mShape == 4 ? gasReach(p2, p8, p9) : max(shapeReach(spd, blurLen), endB > 0.0 ? 2.1 : 0.0);
    float shapeExtent = reachSizes * sz * (squeezedByMotion(spd) ? 1.0 + blurLen : 1.0)
                      + (mQuant > 0.5 ? 0.7072 * max(sz, 0.004) : 0.0);
    vec2 centre = cp + vec2(p5.y, 0.0);  // moved by the flutter
    float r = shapeExtent * 1.01 + margin;
    float e = ext + margin;
    lo = max(cp - e, centre - r);
    hi = min(cp + e, centre + r);
    return !(any(isnan(lo)) || any(isinf(lo)) || any(isnan(hi)) || any(isinf(hi)));
}

// The floor shadow is below 0.5 exp(-SHADOW_REACH), less than a
// ten-thousandth of an 8-bit step, where (x - centre)^2 / spread exceeds
// SHADOW_REACH, and where (5 (y - 0.03))^2 / spread does.
const float SHADOW_REACH = 16.0;

// The quad's corner on the box lo to hi (P units); a quad not shown, or
// with an empty box, goes outside the clip volume.
// The vertex at `at` (0 to 1 in each axis) of the box lo to hi (P units).
void placeAt(vec2 lo, vec2 hi, vec2 at)
{
    vec2 corner = mix(lo, hi, at);
    gl_Position = vec4(vec2(corner.x / aspect, corner.y) * 2.0 - 1.0, 0.0, 1.0);
}

void placeQuad(vec2 lo, vec2 hi, bool shown)
{
    if (!shown || any(greaterThanEqual(lo, hi))) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    placeAt(lo, hi, vUV);
}

// With "layer" 2 or 3 a quad marks the tiles of the resolve it may reach,
// one pixel per tile: its box, cut to the output, grown by more than half a
// tile, so that every tile holding a pixel of the box has its centre inside
// (no pixel of a tile lies more than half a tile from its centre in either
// axis).
void placeCover(vec2 lo, vec2 hi, bool shown)
{
    if (!shown || any(greaterThanEqual(lo, hi))) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 corner = mix(lo - coverGrow, hi + coverGrow, vUV);
    gl_Position = vec4(vec2(corner.x / aspect, corner.y) * coverScale * 2.0 - 1.0, 0.0, 1.0);
}

// A piece is drawn as three quads (part 0 to 2 of it). Where what shows lies
// in the disc inscribed in its square box, they make the octagon around that
// disc, a sixth less area than the box: the middle band and the two sides cut
// by the diagonals. Otherwise part 0 is the whole box and the others show
// nothing. Parts meet at corners computed alike, so no pixel is drawn twice.
void placePart(vec2 lo, vec2 hi, int part, bool octagon, bool shown)
{
    if (!octagon || !shown || any(greaterThanEqual(lo, hi))) {
        placeQuad(lo, hi, shown && part == 0);
        return;
    }
    const float a = 0.29289322;  // 1 - 1/sqrt(2): where the diagonals meet the box's sides
    bool right = vUV.x > 0.5;
    bool top = vUV.y > 0.5;
    vec2 at;
    if (part == 0)
        at = vec2(right ? 1.0 - a : a, vUV.y);
    else if (part == 1)
        at = vec2(right ? a : 0.0, right ? vUV.y : (top ? 1.0 - a : a));
    else
        at = vec2(right ? 1.0 : 1.0 - a, right ? (top ? 1.0 - a : a) : vUV.y);
    placeAt(lo, hi, at);
}

// A shape's own octagon (shapeOctagon's corners) as the same three parts.
void placeOwnPart(vec2 corner[8], int part, bool shown)
{
    if (!shown) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    bool right = vUV.x > 0.5;
    bool top = vUV.y > 0.5;
    int at;
    if (part == 0)
        at = right ? (top ? 1 : 6) : (top ? 2 : 5);
    else if (part == 1)
        at = right ? (top ? 2 : 5) : (top ? 3 : 4);
    else
        at = right ? (top ? 0 : 7) : (top ? 1 : 6);
    vec2 c = corner[at];
    gl_Position = vec4(vec2(c.x / aspect, c.y) * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// How one piece looks at one pixel of the output. The composite draws each
// piece as its own quads into four layers at the output's size (front and
// back premultiplied, blended over in piece order, so higher indices lie on
// top; the glow in front and behind, added up; the floor shadow, the largest
// one kept), and a resolve puts the layers and the effect's picture
// together at every pixel of the output. What does not depend on the pixel is worked out once per piece
// (setupPiece, in the quad's vertex shader) and handed to every pixel
// (shadePiece) as ten vectors:
//   p0 centre cp, reject radius ext, size sz    p1 screen velocity vP, speed, blur length
//   p2 life, end-of-life blend, z, pos.y        p3 cos a, sin a, foreshortening, backside
//   p4 normal, diffuse light                    p5 phase, flutter shift, the cell's column and row
//   p6 the shape's own values                   p7 colour from the cell's centre, variety
//   p8 the motion blur's direction and share (0 where there is none), a gas cloud's growth squared
//   p9 the coverage's factors for the end of life, depth and age, the colour's for depth
// They are the very expressions the pixel would otherwise evaluate, so a
// pixel gets the same values either way.
// Built once per material with the row's values as constants
// (FX_DEBRIS_ROW, see debrisCompositeSource), so that only the code of that
// row's shape and options runs; without it they are uniforms.
inline constexpr const char kDebrisShadeGlsl[] = R"GLSL(
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float ptime;
#ifndef FX_DEBRIS_ROW
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
uniform int mShape;
#endif

const float DCAM = 2.0;                        // camera distance
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202); // key light

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float h21(float a, float b) { return h21(vec2(a, b)); }

// Straight colour of a premultiplied one, or d where it is (nearly) empty.
vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }

float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

// The piece's atlas cell at x (0 to 1 across the cell). The atlas has one
// level, so the level given is the one any stage would pick.
vec4 cellAt(vec2 origin, vec2 x)
{
    return textureLod(atlasTex, (origin + x) / vec2(12.0, 8.0), 0.0);
}

// The column and row of piece i's cell.
vec2 cellOrigin(int i) { return vec2(float(i % 12), float(i / 12)); }

vec4 cell(int i, vec2 x) { return cellAt(cellOrigin(i), x); }

// The floor contact shadow. What does not depend on the pixel: x of the
// piece's centre on the output, the spread, the fall-off with the height
// above the floor (0 for a dead piece) and the height pos.y.
vec4 shadowSetup(int i)
{
    ivec2 texel = ivec2(i, 0);
    vec4 st0 = texelFetch(s0Tex, texel, 0);
    float life = texelFetch(s1Tex, texel, 0).x;
    float size = texelFetch(s2Tex, texel, 0).x;
    float z = texelFetch(s3Tex, texel, 0).x;
    vec2 pos = st0.xy;
    vec2 C = vec2(aspect * 0.5, 0.5);
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = C + (vec2(pos.x * aspect, pos.y) - C) * persp;
    float sz0 = size * persp;
    return vec4(cp.x, max(2.0 * sz0 * sz0, 1e-6), exp(-max(pos.y - 0.03, 0.0) * 12.0) * (life >= 0.001 ? 1.0 : 0.0),
                pos.y);
}

// The shadow of the piece set up in s at uv; it lies far outside the
// piece's own reach and is taken before any culling.
float floorShadowAt(vec2 uv, vec4 s)
{
    if (!(s.w - 0.03 < 0.2 && uv.y < 0.08))
        return 0.0;
    vec2 sp = vec2(uv.x * aspect - s.x, (uv.y - 0.03) * 5.0);
    return exp(-dot(sp, sp) / s.y) * s.z * 0.5;
}

// The motion blur squeezes the shape along its motion, but for the droplet
// and the spark, which stretch themselves.
bool squeezedByMotion(float spd) { return spd > 1e-4 && mShape != 3 && mShape != 6; }

// Everything about piece i that is the same at every pixel; false when it
// shows nowhere this frame (dead, or a digital square flickered away).
bool setupPiece(int i, out vec4 p0, out vec4 p1, out vec4 p2, out vec4 p3, out vec4 p4, out vec4 p5, out vec4 p6,
                out vec4 p7, out vec4 p8, out vec4 p9)
{
    vec2 C = vec2(aspect * 0.5, 0.5);
    ivec2 texel = ivec2(i, 0);
    vec4 st0 = texelFetch(s0Tex, texel, 0);
    vec4 st1 = texelFetch(s1Tex, texel, 0);
    vec4 st2 = texelFetch(s2Tex, texel, 0);
    vec4 st3 = texelFetch(s3Tex, texel, 0);
    vec2 pos = st0.xy;
    vec2 vel = st0.zw;
    float life = st1.x;
    float angle = st1.z;
    float size = st2.x;
    float phase = st2.y;
    float z = st3.x;
    float tilt = st3.z;

    // [SECTION] Perspective: nearer is bigger.
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = C + (vec2(pos.x * aspect, pos.y) - C) * persp;
    vec2 vP = vec2(vel.x * aspect, vel.y) * persp;
    float spd = length(vP);
    float sz0 = size * persp;
    float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;

    float age = (1.0 - life) * mLife;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);  // the last part of life melts into a blur
    float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
    float shift = mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + phase) * persp;  // flutter

    // [SECTION] Orientation: in-plane angle a, out-of-plane tilt t; an
    // edge-on piece is foreshortened.
    float a = angle;
    float t = tilt;
    if (mFlutW > 0.0) {
        a = angle + 0.7 * sin(mFlutW * age + phase * 1.3);
        t = tilt + 0.9 * sin(mFlutW * 0.7 * age + phase);
    }
    float fore = max(abs(cos(t)), mShape == 2 ? 0.38 : 0.2);
    float ca = cos(a);
    float sa = sin(a);

    // [SECTION] Lighting basis.
    vec3 n = normalize(vec3(ca * sin(t), sa * sin(t), cos(t)));
    float dif = abs(dot(n, Lk));
    float backside = cos(t) < 0.0 ? 0.62 : 1.0;

    // [SECTION] The shape's values that do not change across the piece.
    p6 = vec4(0.0);
    p7 = vec4(0.0);
    if (mShape == 3) {
        p7.rgb = unpm(cell(i, vec2(0.5)), vec3(0.6));  // the droplet's body
    } else if (mShape == 4) {
        float rot = age * (0.6 + 0.4 * fract(phase));
        p6 = vec4(vec2(cos(phase + rot), sin(phase + rot)) * 0.45, vec2(cos(1.7 * phase - rot), sin(1.7 * phase - rot)) * 0.4);
    } else if (mShape == 5) {
        p6.x = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(phase)) + 5.0 * phase);  // twinkle
        p7.rgb = mix(unpm(cell(i, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6;
    } else if (mShape == 6) {
        p6.x = mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + 7.0 * phase), mTwinkle);
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));  // white to orange to red
        vec3 hot = mix(unpm(cell(i, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        p7.rgb = mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6);
    } else if (mShape == 7) {
        p7.rgb = unpm(cell(i, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(float(i), 3.0));
    }
    p7.a = 0.72 + 0.56 * fract(phase * 3.17);  // variety

    p0 = vec4(cp, ext, sz);
    p1 = vec4(vP, spd, blurLen);
    p2 = vec4(life, endB, z, pos.y);
    p3 = vec4(ca, sa, fore, backside);
    p4 = vec4(n, dif);
    p5 = vec4(phase, shift, cellOrigin(i));
    bool squeezed = squeezedByMotion(spd);
    float grow = 1.0 + mExpand * (1.0 - life);  // a gas cloud: the same mass over a bigger area
    p8 = vec4(squeezed ? vP / spd : vec2(0.0), squeezed ? 1.0 - 1.0 / (1.0 + blurLen) : 0.0, grow * grow);
    p9 = vec4(1.0 - 0.85 * endB, 1.0 - clamp(abs(z) * 0.35, 0.0, 0.6) * 0.35,
              smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3), z > 0.0 ? 1.0 - clamp(z * 0.18, 0.0, 0.45) : 1.0);
    // Digital squares flicker 15 times per second.
    bool flickered = mShape >= 8 && h21(float(i), floor(ptime * 15.0)) < 0.18;
    return !(life <= 0.0) && !flickered;
}

// The piece set up in p0 to p7 at uv: false where it does not show.
// Otherwise c is its premultiplied colour with its coverage applied (what
// goes over its layer), glow what it adds to its layer's glow, and inFront
// its layer.
bool shadePiece(vec2 uv, vec4 p0, vec4 p1, vec4 p2, vec4 p3, vec4 p4, vec4 p5, vec4 p6, vec4 p7, vec4 p8,
                vec4 p9, out vec4 c, out vec3 glow, out bool inFront)
{
    c = vec4(0.0);
    glow = vec3(0.0);
    inFront = false;
    vec2 P = vec2(uv.x * aspect, uv.y);
    bool shiny = mShape == 1 || mShape == 3 || mShape == 8;
    vec2 cp = p0.xy;
    float ext = p0.z;
    float sz = p0.w;
    vec2 vP = p1.xy;
    float spd = p1.z;
    float blurLen = p1.w;
    float life = p2.x;
    float endB = p2.y;
    float z = p2.z;
    float posY = p2.w;
    float ca = p3.x;
    float sa = p3.y;
    float fore = p3.z;
    float backside = p3.w;
    vec3 n = p4.xyz;
    float dif = p4.w;
    float phase = p5.x;
    vec2 origin = p5.zw;

    // Bounding-circle reject.
    vec2 dp0 = P - cp;
    if (dot(dp0, dp0) > ext * ext || life <= 0.0)
        return false;

    // [SECTION] Bounce light from the surroundings.
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0))
              + texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    vec3 env = unpm(envS / 4.0, vec3(0.0)) * min(envS.a / 4.0 + 0.15, 1.0);

    // [SECTION] Flutter, motion blur (one frame of shutter) and grid snap.
    vec2 dp = dp0 - vec2(p5.y, 0.0);
    dp -= p8.xy * dot(dp, p8.xy) * p8.z;
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    // [SECTION] Shapes: coverage m, premultiplied colour c, emissive
    // share and thick (how much side face shows).
    float m = 0.0;
    float emissive = 0.0;
    float thick = 0.0;
    vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    if (mShape == 0) {
        // Chunk: a lumpy round outline.
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + phase) + 0.08 * sin(5.0 * th + 1.7 * phase);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
        c = cellAt(origin, tuv);
    } else if (mShape == 1) {
        // Cut polygon of 3 to 5 sides; the cut edge catches light.
        float nn = 3.0 + floor(fract(phase * 0.37) * 3.0);
        float th = satan(lf.y, lf.x) + phase;
        float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
        c = cellAt(origin, tuv);
        c.rgb += 0.3 * thick * c.a;
    } else if (mShape == 2) {
        // Leaf with a midrib.
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
        thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
        c = cellAt(origin, tuv);
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
    } else if (mShape == 3) {
        // Droplet: a stretched sphere with fresnel, bounce light and a
        // highlight; it carries its own lighting.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
        m = 1.0 - smoothstep(0.85, 1.0, length(q));
        vec3 body = p7.rgb;
        vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr)
                 + vec3(1.0) * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
        c = vec4(col, 0.85 + 0.15 * fr);
        n = nd;
        dif = 1.0;
        backside = 1.0;
    } else if (mShape == 4) {
        // Gas cloud: three soft lobes turning with age. The quads' reach
        // (gasCoverageBound) bounds this coverage and the factors below.
        float r = length(l);
        vec2 d1 = l - p6.xy;
        vec2 d2 = l - p6.zw;
        m = (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(d1, d1)) + 0.6 * exp(-3.5 * dot(d2, d2))) * 0.32;
        c = vec4(unpm(cellAt(origin, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    } else if (mShape == 5) {
        // Light glint: a core and a four-ray star, twinkling.
        float r = length(l);
        float rays = exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x);
        m = (exp(-14.0 * r * r) + rays * 0.5) * mix(1.0, p6.x, mTwinkle);
        c = vec4(p7.rgb, 1.0);
        emissive = 1.0;
    } else if (mShape == 6) {
        // Spark streak: a head with a tail along the motion.
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len)) * p6.x;
        c = vec4(p7.rgb, 1.0);
        emissive = 1.0;
    } else if (mShape == 7) {
        // Grain.
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
        c = vec4(p7.rgb, 1.0);
    } else {
        // Digital square.
        vec2 lq = dp / sz;
        float mx = max(abs(lq.x), abs(lq.y));
        m = mx <= 0.7 ? 1.0 : 0.0;
        thick = mx >= 0.55 ? 0.4 : 0.0;
        c = cellAt(origin, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
    }

    // [SECTION] Room lighting: key light, bounce light from the
    // surroundings and from the floor; side faces are darker.
    if (mShape != 3 && emissive < 0.5) {
        vec3 alb = unpm(c, vec3(0.5));
        float nearFloor = exp(-max(posY - 0.03, 0.0) * 10.0);
        vec3 floorColour = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
        vec3 floorBounce = floorColour * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        col = mix(col, col * 0.55, thick);
        if (shiny)
            col += vec3(1.0) * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
        c = vec4(min(col, vec3(1.0)) * c.a, c.a);
    }

    // [SECTION] Variety, growth and halo, end of life, depth.
    c.rgb *= p7.a;
    if (mShape == 4) {
        m /= p8.w;
    } else if (mShape == 5) {
        m += 0.18 / (1.0 + 10.0 * dot(l, l));
    }
    float blob = exp(-1.6 * dot(lf, lf)) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * p9.x;
    m *= p9.y;
    c.rgb *= p9.w;
    m *= p9.z;
    if (m <= 0.001)
        return false;

    // [SECTION] Layering.
    inFront = z < -0.05;
    if (emissive > 0.0) {
        glow = c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
    return true;
}
)GLSL";
// The final layering of the effect's picture f with the layers: glow and
// floor shadow behind, the effect over what lies behind it, the front layer
// over everything; always a valid premultiplied colour.
inline constexpr const char kDebrisLayeringGlsl[] = R"GLSL(
vec4 layered(vec4 f, vec4 front, vec4 back, vec3 glowF, vec3 glowB, float floorShadow)
{
    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
)GLSL";

// Quads over each piece's box, clipped to the output, carrying the piece's
// setup to every pixel: three per piece for the pieces (placePart), one per
// piece for the shadows. One draw takes the pieces of one layer ("layer" 1
// the front, 0 the back), or marks the tiles they reach ("layer" 3 those in
// front, 2 those behind, and the shadows); a piece of the other layer, or one
// that shows nowhere, is moved outside the clip volume.
inline constexpr const char kDebrisQuadVertexGlsl[] = R"GLSL(#version 410 core
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV; // the corner: 0 or 1 in each axis
uniform float margin;     // in P units
uniform int layer;        // 2 and 3: the draw marks the tiles its quads reach
uniform vec2 coverScale;  // layer 2: the output's share of the tile grid, in each axis
uniform float coverGrow;  // layer 2: how far a box grows, in P units
)GLSL";

inline constexpr const char kDebrisPieceVertexGlsl[] = R"GLSL(flat out vec4 pieceSetup[10];
)GLSL";

inline constexpr const char kDebrisPieceMainGlsl[] = R"GLSL(
void main()
{
    // Instance 3i + part draws that part of piece i (kDebrisQuadsPerPiece);
    // the draws that mark the tiles take one instance per piece.
    int piece = layer >= 2 ? gl_InstanceID : gl_InstanceID / 3;
    int part = layer >= 2 ? 0 : gl_InstanceID - 3 * piece;
    vec4 p[10];
    bool shows = setupPiece(piece, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
    for (int k = 0; k < 10; ++k)
        pieceSetup[k] = p[k];
    vec2 lo = vec2(0.0);
    vec2 hi = vec2(aspect, 1.0);
    vec2 boxLo;
    vec2 boxHi;
    bool octagon = false;
    bool own = false;
    vec2 corner[8];
    float reachSizes;
    if (pieceBox(p[0], p[1], p[2], p[5], p[8], p[9], boxLo, boxHi, reachSizes)) {
        // Without a flutter shift the box is a square around the centre and
        // what shows lies in its disc. The octagon is not cut to the output
        // (that would move its diagonals), so it is kept for boxes of up to
        // eight picture heights, whose corners stay well inside what the
        // clipper takes; a gas cloud's or a leaf's own octagon likewise.
        octagon = p[5].y == 0.0 && all(lessThan(boxHi - boxLo, vec2(8.0)));
        lo = octagon ? boxLo : max(boxLo, lo);
        hi = octagon ? boxHi : min(boxHi, hi);
        if (shapeOctagon(reachSizes, p[0], p[1], p[2], p[3], p[5], p[6], p[8], p[9], corner)) {
            vec2 ownLo = corner[0];
            vec2 ownHi = corner[0];
            for (int k = 1; k < 8; ++k) {
                ownLo = min(ownLo, corner[k]);
                ownHi = max(ownHi, corner[k]);
            }
            own = all(lessThan(ownHi - ownLo, vec2(8.0)));
            lo = own ? ownLo : lo;
            hi = own ? ownHi : hi;
        }
    }
    bool inFront = p[2].z < -0.05;  // as shadePiece decides
    if (layer >= 2) {
        placeCover(max(lo, vec2(0.0)), min(hi, vec2(aspect, 1.0)), shows && part == 0 && inFront == (layer == 3));
        return;
    }
    bool shown = shows && inFront == (layer == 1);
    if (own)
        placeOwnPart(corner, part, shown);
    else
        placePart(lo, hi, part, octagon, shown);
}
)GLSL";

// Instances per piece in the pieces' draws into the layers (the parts of
// placePart); the draws that mark the tiles take one per piece.
inline constexpr int kDebrisQuadsPerPiece = 3;

inline constexpr auto kDebrisPieceVS = joinText(kDebrisQuadVertexGlsl, kDebrisPieceVertexGlsl, kDebrisShadeGlsl,
                                               kDebrisReachGlsl, kDebrisPieceMainGlsl);

// Draws one piece into its layer and that layer's glow (their blending is
// set by the pipeline: the layer over, the glow added).
inline constexpr const char kDebrisPieceFragmentGlsl[] = R"GLSL(#version 410 core
flat in vec4 pieceSetup[10];
layout( location = 0 ) out vec4 layerOut;
layout( location = 1 ) out vec4 glowOut;
uniform vec2 viewSize; // the output, in pixels
)GLSL";

inline constexpr const char kDebrisPieceFSMainGlsl[] = R"GLSL(
void main()
{
    vec4 c;
    vec3 glow;
    bool inFront;
    layerOut = vec4(0.0);
    glowOut = vec4(0.0);
    if (!shadePiece(gl_FragCoord.xy / viewSize, pieceSetup[0], pieceSetup[1], pieceSetup[2], pieceSetup[3],
                    pieceSetup[4], pieceSetup[5], pieceSetup[6], pieceSetup[7], pieceSetup[8], pieceSetup[9], c,
                    glow, inFront))
        return;
    layerOut = c;
    glowOut = vec4(glow, 0.0);
}
)GLSL";

inline constexpr auto kDebrisRenderFS = joinText(kDebrisPieceFragmentGlsl, kDebrisShadeGlsl, kDebrisPieceFSMainGlsl);

// The floor shadows: one quad per live piece near the floor, over the floor
// band (uv.y < 0.08) where its shadow is above zero; the largest one is kept
// (the alpha of the glow behind, drawn as the second output).
inline constexpr const char kDebrisShadowVertexGlsl[] = R"GLSL(flat out vec4 shadow;
)GLSL";

inline constexpr const char kDebrisShadowMainGlsl[] = R"GLSL(
void main()
{
    shadow = shadowSetup(gl_InstanceID);
    vec2 lo = vec2(0.0);
    vec2 hi = vec2(aspect, 0.08 + margin);
    float reach = sqrt(SHADOW_REACH * shadow.y);
    float halfWidth = reach + margin;
    float halfHeight = reach * 0.2 + margin;
    if (!isnan(shadow.x) && !isinf(shadow.x) && !isnan(halfWidth) && !isinf(halfWidth)) {
        lo = vec2(max(shadow.x - halfWidth, 0.0), max(0.03 - halfHeight, 0.0));
        hi = vec2(min(shadow.x + halfWidth, aspect), min(0.03 + halfHeight, hi.y));
    }
    // Near the floor and alive: the fall-off is 0 for a dead piece.
    bool shown = shadow.w - 0.03 < 0.2 && shadow.z > 0.0;
    if (layer >= 2)
        placeCover(lo, hi, shown);
    else
        placeQuad(lo, hi, shown);
}
)GLSL";

inline constexpr auto kDebrisShadowVS = joinText(kDebrisQuadVertexGlsl, kDebrisShadowVertexGlsl, kDebrisShadeGlsl,
                                                kDebrisReachGlsl, kDebrisShadowMainGlsl);

// Output 0 is what the draw that marks the tiles writes (its one colour
// target): a colour the shader never writes may be left unwritten by a
// driver, logic op or not. In the layers' draw it goes nowhere.
inline constexpr const char kDebrisShadowFragmentGlsl[] = R"GLSL(#version 410 core
flat in vec4 shadow;
layout( location = 0 ) out vec4 markOut;
layout( location = 1 ) out vec4 glowBOut;
uniform vec2 viewSize; // the output, in pixels
)GLSL";

inline constexpr const char kDebrisShadowFSMainGlsl[] = R"GLSL(
void main()
{
    markOut = vec4(1.0);
    glowBOut = vec4(0.0, 0.0, 0.0, floorShadowAt(gl_FragCoord.xy / viewSize, shadow));
}
)GLSL";

inline constexpr auto kDebrisShadowFS = joinText(kDebrisShadowFragmentGlsl, kDebrisShadeGlsl, kDebrisShadowFSMainGlsl);

// The resolve's tiles: squares of tileSize pixels, tilesX to a row, the last
// ones cut to the output. A draw takes the tiles of one kind ("reached") in
// the rows from tileRows.x to tileRows.y (one past the last; row 0 at the
// bottom): 1 those that the quads of a piece in front may reach, 2 those
// that only the quads of the pieces behind or of the shadows may reach, 0
// the rest; every other tile goes outside the clip volume. Neighbours compute
// their shared corners alike, so the tiles cover each pixel once.
inline constexpr const char kDebrisTileVS[] = R"GLSL(#version 410 core
layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV; // the corner: 0 or 1 in each axis
uniform sampler2D coverTex;  // a texel per tile: r 1 where a piece in front reaches, g 1 where one behind or a shadow does
uniform int tilesX;
uniform float tileSize;  // in pixels
uniform vec2 viewSize;   // the output, in pixels
uniform int reached;
uniform ivec2 tileRows;

void main()
{
    ivec2 tile = ivec2(gl_InstanceID % tilesX, gl_InstanceID / tilesX);
    vec2 cover = texelFetch(coverTex, tile, 0).rg;
    int kind = cover.r > 0.5 ? 1 : cover.g > 0.5 ? 2 : 0;
    if (kind != reached || tile.y < tileRows.x || tile.y >= tileRows.y) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        return;
    }
    vec2 corner = min((vec2(tile) + vUV) * tileSize, viewSize);
    gl_Position = vec4(corner / viewSize * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// The effect's picture and the layers put together at every pixel of the
// output (with kDebrisTileVS). Built with FX_DEBRIS_GLOW for the materials
// that glow; for the others the glow layers hold nothing and are not read
// (the floor shadow still is, but with FX_DEBRIS_UNSHADOWED, for the tiles
// above the floor band, where no shadow lands). Built with FX_DEBRIS_BEHIND
// for the tiles no piece in front reaches, where the front layer and its
// glow hold nothing, and with FX_DEBRIS_EMPTY for the tiles nothing reaches,
// where every layer holds nothing, and with FX_DEBRIS_GLOW_ONLY for the
// rows whose pieces give off all they show as glow, where the front and back
// layers hold nothing: the same layering with those left out.
inline constexpr const char kDebrisResolveOpenGlsl[] = R"GLSL(#version 410 core
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D frontTex;
uniform sampler2D backTex;
uniform sampler2D glowFTex;
uniform sampler2D glowBTex;  // a: the floor shadow
uniform vec2 viewOrigin; // of the output, in window pixels
uniform vec2 viewSize;   // the output, in pixels

// The effect's picture at the output pixel `at`: its own texel where it has
// the output's size, else scaled bilinearly (FX_DEBRIS_SCALED).
vec4 picture(vec2 at)
{
#ifdef FX_DEBRIS_SCALED
    return texture(fxTex, at / viewSize);
#else
    return texelFetch(fxTex, ivec2(at), 0);
#endif
}
)GLSL";

inline constexpr const char kDebrisResolveMainGlsl[] = R"GLSL(
void main()
{
    vec2 at = gl_FragCoord.xy - viewOrigin;
#ifdef FX_DEBRIS_EMPTY
    fragColor = layered(picture(at), vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), 0.0);
#else
    ivec2 texel = ivec2(at);
#if defined(FX_DEBRIS_GLOW)
    vec4 glowB = texelFetch(glowBTex, texel, 0);
#elif defined(FX_DEBRIS_UNSHADOWED)
    vec4 glowB = vec4(0.0);
#else
    vec4 glowB = vec4(0.0, 0.0, 0.0, texelFetch(glowBTex, texel, 0).a);
#endif
#if defined(FX_DEBRIS_GLOW) && !defined(FX_DEBRIS_BEHIND)
    vec3 glowF = texelFetch(glowFTex, texel, 0).rgb;
#else
    vec3 glowF = vec3(0.0);
#endif
#if defined(FX_DEBRIS_BEHIND) || defined(FX_DEBRIS_GLOW_ONLY)
    vec4 front = vec4(0.0);
#else
    vec4 front = texelFetch(frontTex, texel, 0);
#endif
#ifdef FX_DEBRIS_GLOW_ONLY
    vec4 back = vec4(0.0);
#else
    vec4 back = texelFetch(backTex, texel, 0);
#endif
    fragColor = layered(picture(at), front, back, glowF, glowB.rgb, glowB.a);
#endif
}
)GLSL";

inline constexpr auto kDebrisResolveFS =
    joinText(kDebrisResolveOpenGlsl, kDebrisLayeringGlsl, kDebrisResolveMainGlsl);

// The programs drawn tile by tile: the resolve for the tiles nothing
// reaches, for those a piece in front reaches (every layer) and for those
// only what lies behind reaches, of a row without or with glow, and of a row
// without glow for such tiles above the floor band (Unshadowed: the glow
// layer behind holds nothing there and is not read), and of a row that
// glows only (GlowOnly: the front and back layers hold nothing and are not
// read). Each is built twice: for an effect's picture of the output's size
// and for one of another size (scaled).
enum class DebrisTileProgram {
    Empty,
    Plain,
    Glow,
    PlainBehind,
    GlowBehind,
    PlainUnshadowed,
    PlainBehindUnshadowed,
    GlowOnly,
    GlowOnlyBehind
};
inline constexpr size_t kDebrisTileKinds = 9;

// Where the build of a kind sits among all of them.
inline size_t debrisTileIndex(DebrisTileProgram kind, bool scaled)
{
    return static_cast<size_t>(kind) + (scaled ? kDebrisTileKinds : 0);
}

inline std::string debrisTileSource(DebrisTileProgram kind, bool scaled)
{
    std::string text = kDebrisResolveFS.data();
    using P = DebrisTileProgram;
    std::string defines;
    if (kind == P::Empty)
        defines += "#define FX_DEBRIS_EMPTY 1\n";
    if (kind == P::Glow || kind == P::GlowBehind || kind == P::GlowOnly || kind == P::GlowOnlyBehind)
        defines += "#define FX_DEBRIS_GLOW 1\n";
    if (kind == P::PlainBehind || kind == P::GlowBehind || kind == P::PlainBehindUnshadowed ||
        kind == P::GlowOnlyBehind)
        defines += "#define FX_DEBRIS_BEHIND 1\n";
    if (kind == P::GlowOnly || kind == P::GlowOnlyBehind)
        defines += "#define FX_DEBRIS_GLOW_ONLY 1\n";
    if (kind == P::PlainUnshadowed || kind == P::PlainBehindUnshadowed)
        defines += "#define FX_DEBRIS_UNSHADOWED 1\n";
    if (scaled)
        defines += "#define FX_DEBRIS_SCALED 1\n";
    text.insert(text.find('\n') + 1, defines);
    return text;
}

// Every build of the tile programs, at its debrisTileIndex.
inline constexpr size_t kDebrisTileBuilds = 2 * kDebrisTileKinds;
inline std::string debrisTileSourceAt(size_t index)
{
    return debrisTileSource(static_cast<DebrisTileProgram>(index % kDebrisTileKinds), index >= kDebrisTileKinds);
}

// The resolve's tile, in pixels, and the grid of them over an output.
inline constexpr int kDebrisTileSize = 64;
inline int debrisTiles(int pixels) { return (pixels + kDebrisTileSize - 1) / kDebrisTileSize; }
// The rows of tiles, from the bottom of an output viewHeight pixels high,
// that floor shadows may reach: their quads end at 0.08 of the height and
// the two pixels of margin (kDebrisShadowMainGlsl), and two more pixels are
// slack for rounding.
inline int debrisShadowRows(int viewHeight)
{
    const double top = 0.08 * static_cast<double>(viewHeight) + 4.0;
    return static_cast<int>(std::ceil(top / static_cast<double>(kDebrisTileSize)));
}

// One draw of the resolve: the tiles of a kind ("reached") in the rows from
// firstRow to endRow (one past the last), with the program for them. A draw
// with no rows is left out.
struct DebrisResolveDraw {
    int reached;
    int firstRow;
    int endRow;
    DebrisTileProgram program;
};

// The resolve's draws for a material row, over tilesY rows of tiles of
// which the lowest shadowRows may hold floor shadows (debrisShadowRows): the
// tiles a piece in front reaches, those only what lies behind reaches, then
// the rest; for a row without glow the first two split at the top of the
// shadows' rows.
inline std::array<DebrisResolveDraw, 5> debrisResolveDraws(const DebrisMaterial& row, int tilesY, int shadowRows)
{
    using P = DebrisTileProgram;
    if (debrisRowGlows(row)) {
        const bool only = debrisRowGlowsOnly(row);
        return {{{1, 0, tilesY, only ? P::GlowOnly : P::Glow},
                 {2, 0, tilesY, only ? P::GlowOnlyBehind : P::GlowBehind},
                 {0, 0, tilesY, P::Empty},
                 {0, 0, 0, P::Empty},
                 {0, 0, 0, P::Empty}}};
    }
    const int band = std::clamp(shadowRows, 0, tilesY);
    return {{{1, 0, band, P::Plain},
             {1, band, tilesY, P::PlainUnshadowed},
             {2, 0, band, P::PlainBehind},
             {2, band, tilesY, P::PlainBehindUnshadowed},
             {0, 0, tilesY, P::Empty}}};
}

// How far the quads' boxes grow when they mark tiles, in P units (half a tile
// and a few pixels), on an output viewHeight pixels high.
inline float debrisCoverGrow(int viewHeight)
{
    return static_cast<float>(kDebrisTileSize / 2 + 4) / static_cast<float>(viewHeight);
}

// A piece program's text with a material row's values fixed at compile
// time: the constants go right after the version line, in place of the
// uniforms.
inline std::string debrisRowText(const char* text, const DebrisMaterial& row)
{
    const auto constant = [](const char* name, float value) {
        char line[64];
        std::snprintf(line, sizeof line, "const float %s = %.9g;\n", name, static_cast<double>(value));
        std::string result = line;
        // A float literal needs a point or an exponent.
        const size_t number = result.find('=') + 2;
        if (result.find_first_of(".eEn", number) == std::string::npos)
            result.insert(result.size() - 2, ".0");
        return result;
    };
    std::string prefix = "#define FX_DEBRIS_ROW 1\n";
    prefix += constant("mLife", row.mLife) + constant("mStretch", row.mStretch) +
              constant("mExpand", row.mExpand) + constant("mTwinkle", row.mTwinkle) +
              constant("mAdditive", row.mAdditive) + constant("mQuant", row.mQuant) +
              constant("mFlutA", row.mFlutA) + constant("mFlutW", row.mFlutW);
    prefix += "const int mShape = " + std::to_string(row.mShape) + ";\n";
    std::string result = text;
    result.insert(result.find('\n') + 1, prefix);
    return result;
}

// The pieces' vertex and fragment shaders built for one material row.
inline std::string debrisPieceVertexSource(const DebrisMaterial& row)
{
    return debrisRowText(kDebrisPieceVS.data(), row);
}

inline std::string debrisCompositeSource(const DebrisMaterial& row)
{
    return debrisRowText(kDebrisRenderFS.data(), row);
}

}  // namespace fx::glsl
