#pragma once
// The main pass drawn as blocks of 64 x 64 pixels (llvmpipe's tile), so that
// the blocks where the inertia displacement is at rest can be drawn by the
// build without it, and those the motion reveal leaves still by a build that
// gives the input as it is. The wrapper main scales the low-passed
// displacement by smoothstep(0.0015, 0.005, its length): at or below 0.0015
// the effect reads the picture undisplaced, exactly as the build without the
// step does. Where every texel that any of a block's nine taps can reach
// holds a displacement shorter than that, every tap, and so their weighted
// mean, is at most that long (a bilinear read is a mean of texels), and the
// block is at rest. Likewise the reveal gives safePM of the input where its
// smoothstep(0.02, 0.5, history) is 0 and "Motion" is 1, whatever the effect
// drew. And the studio look, where every texel of the mask field that it
// reads is 0, reads zeros and draws no rim: a build takes those zeros as
// they are, without the reads; where the wide blur under a block lies
// farther from the rim's level line than the rim's width and lumps reach,
// another build leaves the rim out.

namespace fx::glsl {

// Vertex shader of the main program's builds: the effect's own (the quad as
// given, i_uv = vUV * maxUV) while "fxBlocks" is 0. Otherwise each instance
// of the quad's strip is one block, instance i the block (i mod across,
// i div across), of one of five kinds by its mark in "fxBlockMarks": 2 the
// reveal leaves it still (g <= 0.5), else 1 the displacement moves it
// (r > 0.5), else 0, each plus 3 where the studio look reads an empty field
// (b <= 0.25) and plus 5 where its rim does not reach (b <= 0.75). A draw
// takes the blocks of kind "fxBlockPick"; the
// others are put outside the clip volume. Shared corners come from the same
// integers, so neighbouring blocks meet without a gap or an overlap. (A
// block's own triangles give i_uv rounded a little differently from the one
// quad's.)
inline constexpr const char kMainVS[] = R"GLSL(#version 410 core
uniform vec2 maxUV;
uniform ivec2 fxBlocks;
uniform vec2 fxBlockSize;           // one block, as a share of the viewport
uniform sampler2D fxBlockMarks;
uniform int fxBlockPick;

layout( location = 0 ) in vec4 vPosition;
layout( location = 1 ) in vec2 vUV;

out vec2 i_uv;

void main()
{
    if (fxBlocks.x <= 0) {
        gl_Position = vPosition;
        i_uv = vUV * maxUV;
        return;
    }
    ivec2 block = ivec2(gl_InstanceID % fxBlocks.x, gl_InstanceID / fxBlocks.x);
    vec2 uv = min((vec2(block) + vUV) * fxBlockSize, vec2(1.0));
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
    i_uv = uv * maxUV;
    vec4 mark = texelFetch(fxBlockMarks, block, 0);
    int look = mark.b <= 0.25 ? 3 : (mark.b <= 0.75 ? 5 : 0);
    int kind = mark.g <= 0.5 ? 2 : (mark.r > 0.5 ? 1 : 0) + look;
    if (kind != fxBlockPick)
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}
)GLSL";

// One texel per block. Red: 1 where some texel of the displacement (physTex
// ba) that the block's taps can reach is longer than the rest threshold,
// less a margin for the rounding of the bilinear reads and of the mean (or
// is not a number); "blockSize" is one block and "reach" the taps' largest
// offset (0.04 times the viewport's height over its width across, 0.04
// down), both as shares of the viewport, and the texels range one beyond the
// bilinear footprint on each side. Green: 1 where some texel of the motion
// history under the block ("revealTex" r, read at i_uv = uv * "revealScale")
// is above 0.0199, where the reveal's smoothstep(0.02, 0.5, ...) starts; 0
// means the reveal leaves the whole block still. Blue: 1 where some texel of
// the mask field ("fieldTex") that the studio look's reads can reach is not
// 0 in some channel: "studioBelow" and "studioAbove" are their largest
// offsets down and left, and up and right; else 0. Where it is 1 but the
// wide blur (b) of every texel under the block lies at or below "rimBand".x,
// or every one at or above "rimBand".y, the rim cannot show: 0.5. Each stays
// 1 when its "mark" is 0.
inline constexpr const char kBlockMarksFS[] = R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform sampler2D revealTex;
uniform sampler2D fieldTex;
uniform vec2 blockSize;
uniform vec2 reach;
uniform vec2 revealScale;
uniform vec2 studioBelow;
uniform vec2 studioAbove;
uniform vec2 rimBand;
uniform float markInertia;
uniform float markReveal;
uniform float markStudio;

// What of a texel the marks compare: r or the length of ba with the limit,
// or whether any channel is not 0.
const int kRed = 0;
const int kLengthOfBA = 1;
const int kAnyChannel = 2;

// The texels of the footprint of bilinear reads between lo and hi (in the
// texture's normalised units), one more on each side: first to end.
void footprint(sampler2D tex, vec2 lo, vec2 hi, out ivec2 first, out ivec2 end)
{
    vec2 size = vec2(textureSize(tex, 0));
    ivec2 last = textureSize(tex, 0) - 1;
    first = clamp(ivec2(floor(lo * size - 0.5)) - 1, ivec2(0), last);
    end = clamp(ivec2(floor(hi * size - 0.5)) + 2, ivec2(0), last);
}

// Whether some texel of the footprint between lo and hi holds more than
// `limit`, or is not a number.
bool above(sampler2D tex, vec2 lo, vec2 hi, float limit, int measure)
{
    ivec2 first, end;
    footprint(tex, lo, hi, first, end);
    bool found = false;
    for (int y = first.y; y <= end.y; ++y)
        for (int x = first.x; x <= end.x; ++x) {
            vec4 t = texelFetch(tex, ivec2(x, y), 0);
            if (measure == kAnyChannel)
                found = found || any(notEqual(t, vec4(0.0)));
            else
                found = found || !((measure == kLengthOfBA ? length(t.ba) : t.r) <= limit);
        }
    return found;
}

// Whether the b of every texel of the footprint between lo and hi lies on
// one side of the band (a number that is not, or an infinity, which a
// bilinear read can turn into one, is on neither).
bool outsideBand(sampler2D tex, vec2 lo, vec2 hi, vec2 band)
{
    ivec2 first, end;
    footprint(tex, lo, hi, first, end);
    bool below = true;
    bool beyond = true;
    for (int y = first.y; y <= end.y; ++y)
        for (int x = first.x; x <= end.x; ++x) {
            float b = texelFetch(tex, ivec2(x, y), 0).b;
            below = below && b <= band.x && b >= -65504.0;
            beyond = beyond && b >= band.y && b <= 65504.0;
        }
    return below || beyond;
}

// A mark that is not taken scans nothing: its box runs backwards.
vec2 from(float mark, vec2 lo) { return mark < 0.5 ? vec2(2.0) : lo; }
vec2 to(float mark, vec2 hi) { return mark < 0.5 ? vec2(-1.0) : hi; }

void main()
{
    vec2 block = floor(gl_FragCoord.xy);
    vec2 lo = block * blockSize;
    vec2 hi = (block + 1.0) * blockSize;
    bool moving = markInertia < 0.5 ||
                  above(physTex, from(markInertia, lo - reach), to(markInertia, hi + reach), 0.00149, kLengthOfBA);
    bool revealing = markReveal < 0.5 || above(revealTex, from(markReveal, lo * revealScale),
                                               to(markReveal, hi * revealScale), 0.0199, kRed);
    bool studio = markStudio < 0.5 || above(fieldTex, from(markStudio, lo - studioBelow),
                                            to(markStudio, hi + studioAbove), 0.0, kAnyChannel);
    bool rim = markStudio < 0.5 || !outsideBand(fieldTex, from(markStudio, lo), to(markStudio, hi), rimBand);
    fragColor = vec4(moving ? 1.0 : 0.0, revealing ? 1.0 : 0.0, studio ? (rim ? 1.0 : 0.5) : 0.0, 1.0);
}
)GLSL";

}  // namespace fx::glsl
