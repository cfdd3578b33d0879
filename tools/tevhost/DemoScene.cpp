/*
 * Draws an animated walking figure and a bouncing ball on a transparent background, straight into
 * a texture target on the GPU. create() builds the shader program and the target, advance()
 * renders the picture for one moment, and release() frees both; all three need the GL context
 * current. The picture follows from the time and size alone, so equal times repeat it. advance()
 * restates some of the shader's position formulas to limit the drawn area, so the two must be
 * changed together.
 */
#include "tools/tevhost/DemoScene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace tevhost {
namespace {

// Each shape is a signed distance that coverage() turns into a soft-edged alpha, and over() stacks
// the shapes from back to front: shadows, the dimmer far arm and leg, torso, neck, near leg and
// arm, head, ball. Reordering the calls in main() changes what hides what. Lengths are fractions
// of the picture height, so the figure keeps its proportions at any aspect ratio. The two legs
// swing half a cycle apart through the 3.14159 offset. The output is premultiplied, with alpha 0
// where nothing is painted.
const char* const kDemoSceneShader = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;

uniform float time;
uniform vec2 resolution;

// Positions are in aspect space: x from 0 to the aspect ratio, y from 0
// (bottom) to 1 (top).
float aspect;
vec2 P;
float edge;  // softness of every outline, in aspect-space units

// Distance to a capsule from a to b whose radius goes from ra to rb; t is the
// position along it (0 at a, 1 at b).
float capsule(vec2 a, vec2 b, float ra, float rb, out float t) {
    vec2 pa = P - a, ba = b - a;
    t = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * t) - mix(ra, rb, t);
}

float coverage(float d) {
    return 1.0 - smoothstep(-edge, edge, d);
}

// Premultiplied "over".
vec4 over(vec4 top, vec4 under) {
    return top + under * (1.0 - top.a);
}

vec4 paint(vec3 colour, float alpha) {
    return vec4(colour * alpha, alpha);
}

vec3 skin(float t) {
    return mix(vec3(0.96, 0.76, 0.62), vec3(0.78, 0.52, 0.42), t);
}

vec3 trousers(vec2 p) {
    vec2 cell = floor(p * 60.0);
    float check = mod(cell.x + cell.y, 2.0);
    return vec3(0.14, 0.30, 0.78) * (0.82 + 0.18 * check);
}

vec3 shirt(vec2 p, float t) {
    float stripe = smoothstep(0.35, 0.65, abs(fract(p.y * 28.0) * 2.0 - 1.0));
    vec3 colour = mix(vec3(0.92, 0.18, 0.24), vec3(1.0, 0.80, 0.18), stripe);
    return colour * (0.75 + 0.25 * t);
}

vec2 towards(float angle, float side) {
    return vec2(side * sin(angle), -cos(angle));
}

// One leg: thigh and shin in trousers, a dark shoe.
vec4 leg(vec2 hip, float beat, float side, float shade) {
    float swing = 0.5 * sin(beat + (side > 0.0 ? 0.0 : 3.14159));
    vec2 knee = hip + 0.13 * vec2(sin(swing), -cos(swing));
    float bend = swing - 0.7 * max(0.0, sin(beat + (side > 0.0 ? 1.57 : 4.71)));
    vec2 foot = knee + 0.13 * vec2(sin(bend), -cos(bend));
    float t;
    vec4 result = vec4(0.0);
    float d = capsule(knee, foot, 0.028, 0.022, t);
    result = over(paint(trousers(P) * shade * (1.0 - 0.25 * t), coverage(d)), result);
    d = capsule(hip, knee, 0.036, 0.029, t);
    result = over(paint(trousers(P) * shade * (0.9 + 0.1 * t), coverage(d)), result);
    d = capsule(foot, foot + vec2(0.045, -0.004), 0.018, 0.016, t);
    result = over(paint(vec3(0.12, 0.08, 0.06) * shade + 0.15 * t, coverage(d)), result);
    return result;
}

// One arm: upper arm in the shirt's colours, forearm and hand in skin.
vec4 arm(vec2 shoulder, float beat, float side, float shade) {
    float raise = 0.6 + 1.6 * (0.5 + 0.5 * sin(beat * 0.5 + side * 1.3));
    vec2 elbow = shoulder + 0.11 * towards(raise, side);
    float fold = raise + 0.8 * sin(beat + side);
    vec2 hand = elbow + 0.10 * towards(fold, side);
    float t;
    vec4 result = vec4(0.0);
    float d = capsule(elbow, hand, 0.020, 0.016, t);
    result = over(paint(skin(t) * shade, coverage(d)), result);
    d = length(P - hand) - 0.024;
    result = over(paint(skin(0.3) * shade, coverage(d)), result);
    d = capsule(shoulder, elbow, 0.027, 0.022, t);
    result = over(paint(shirt(P, 1.0 - t) * shade, coverage(d)), result);
    return result;
}

vec4 ball(vec2 centre, float radius, float spin) {
    vec2 d = P - centre;
    float r = length(d);
    float angle = atan(d.y, d.x) + spin;
    float segment = mod(floor(angle / 1.0472), 3.0);
    vec3 colour = segment < 0.5 ? vec3(0.1, 0.75, 0.45) : segment < 1.5 ? vec3(0.98, 0.98, 0.95) : vec3(0.55, 0.2, 0.85);
    float light = 1.0 - 0.45 * length(d / radius - vec2(-0.35, 0.4));
    return paint(colour * clamp(light, 0.35, 1.1), coverage(r - radius));
}

vec4 shadow(vec2 centre, vec2 size, float strength) {
    vec2 q = (P - centre) / size;
    float falloff = 1.0 - smoothstep(0.4, 1.0, length(q));
    return vec4(0.0, 0.0, 0.0, strength * falloff);
}

void main() {
    aspect = resolution.x / resolution.y;
    P = vec2(uv.x * aspect, uv.y);
    edge = max(1.5 / resolution.y, 0.0025);

    float beat = time * 5.0;
    float ground = 0.1;
    vec2 hip = vec2(aspect * (0.5 + 0.32 * sin(time * 0.55)), ground + 0.27 + 0.015 * sin(2.0 * beat));
    vec2 shoulder = hip + vec2(0.03 * sin(beat * 0.5), 0.20);
    vec2 head = shoulder + vec2(0.01 * sin(beat), 0.09);

    vec2 ballCentre = vec2(aspect * (0.5 + 0.40 * cos(time * 0.8)), ground + 0.05 + 0.35 * abs(sin(time * 3.0)));

    vec4 colour = vec4(0.0);
    colour = over(shadow(vec2(hip.x, ground), vec2(0.16, 0.03), 0.45), colour);
    colour = over(shadow(vec2(ballCentre.x, ground), vec2(0.06, 0.015), 0.3), colour);
    colour = over(arm(shoulder, beat, -1.0, 0.75), colour);
    colour = over(leg(hip, beat, -1.0, 0.75), colour);

    float t;
    float d = capsule(hip, shoulder, 0.055, 0.065, t);
    colour = over(paint(shirt(P, t), coverage(d)), colour);
    d = capsule(shoulder, head, 0.02, 0.02, t);
    colour = over(paint(skin(0.6), coverage(d)), colour);

    colour = over(leg(hip, beat, 1.0, 1.0), colour);
    colour = over(arm(shoulder, beat, 1.0, 1.0), colour);

    vec2 toHead = P - head;
    d = length(toHead) - 0.055;
    float hair = smoothstep(-0.01, 0.01, toHead.y - 0.005 + 0.012 * sin(toHead.x * 90.0));
    vec3 face = mix(skin(0.2 + 4.0 * max(0.0, -toHead.y)), vec3(0.28, 0.16, 0.08), hair);
    colour = over(paint(face, coverage(d)), colour);

    colour = over(ball(ballCentre, 0.05, time * 4.0), colour);
    fragColor = colour;
}
)";

}  // namespace

// Must run before the first advance(), which uses both objects.
void DemoScene::create() {
    program_.build("demo scene", kDemoSceneShader);
    target_.create(width_, height_);
}

// The frame index is ignored, since hostTime alone places the figure and ball. The scene has no
// end, so the answer is always true.
bool DemoScene::advance(int /*frameIndex*/, double hostTime) {
    // The remainder is taken in double before narrowing, because a float loses fine steps as it
    // grows: just below 4096 neighbouring floats are about 0.00024 seconds apart. At the wrap the
    // motion starts again from time 0.
    const float time = static_cast<float>(std::fmod(hostTime + offset_, 4096.0));
    target_.bind();
    // Blending must be off because the shader has already composited its layers; with it on, the
    // area where the two boxes overlap could be mixed twice.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // glClear obeys the scissor box and the colour mask, so both are reset first or old pixels
    // could survive outside the boxes.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // glUniform calls act on the program in use, so this comes before them.
    program_.use();
    glUniform1f(program_.uniform("time"), time);
    glUniform2f(program_.uniform("resolution"), static_cast<float>(width_), static_cast<float>(height_));

    // Most of the frame is empty. The shader runs only inside two boxes that
    // hold the figure (with its reach and shadow) and the ball; the box
    // centres follow the same formulas as the shader's figure and ball.
    // Where the boxes overlap the shader simply runs twice with one result.
    const double aspect = static_cast<double>(width_) / height_;
    // Has to equal the shader's ground, as both shadows and the ball's height are measured from
    // it.
    const double ground = 0.1;
    // The x of the shader's hip, computed from the same wrapped time that was sent as the uniform.
    const double figureX = aspect * (0.5 + 0.32 * std::sin(time * 0.55));
    const double ballX = aspect * (0.5 + 0.40 * std::cos(time * 0.8));
    // The ball's centre height plus 0.07, which is its radius of 0.05 and a margin of 0.02. At the
    // top of a bounce this is 0.57.
    const double ballTop = ground + 0.05 + 0.35 * std::fabs(std::sin(time * 3.0)) + 0.07;
    // Turns a box in aspect space into pixels, rounding outward with 2 pixels to spare so that
    // soft outlines are not cut, then clamps it to the picture. For 1280x720 at time 0 the
    // figure's box runs from x 393 to 887.
    auto drawBox = [&](double left, double bottom, double right, double top) {
        // Aspect-space units are picture heights.
        const int x0 = std::max(0, static_cast<int>(std::floor(left * height_)) - 2);
        const int y0 = std::max(0, static_cast<int>(std::floor(bottom * height_)) - 2);
        const int x1 = std::min(width_, static_cast<int>(std::ceil(right * height_)) + 2);
        const int y1 = std::min(height_, static_cast<int>(std::ceil(top * height_)) + 2);
        // A box entirely outside the picture ends up with no area or a negative one, and glScissor
        // raises an error for negative sizes.
        if (x1 <= x0 || y1 <= y0)
            return;
        glScissor(x0, y0, x1 - x0, y1 - y0);
        program_.draw();
    };
    // Enabled after the clear, which had to reach the whole target.
    glEnable(GL_SCISSOR_TEST);
    // A straight leg with its shoe reaches at most 0.26 + 0.045 + 0.016 = 0.321 sideways from the
    // hip, within the 0.34 allowed. Longer limbs or wider swings in the shader need a larger box
    // here.
    drawBox(figureX - 0.34, ground - 0.05, figureX + 0.34, 0.95);
    // The bottom stays near the ground while the ball rises, because the ball's shadow stays
    // there.
    drawBox(ballX - 0.08, ground - 0.03, ballX + 0.08, ballTop);
    // Left enabled, the small box would also clip drawing done after this call.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// After this, create() has to run again before the next advance().
void DemoScene::release() {
    program_.release();
    target_.release();
}

}  // namespace tevhost
