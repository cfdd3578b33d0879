// Stage 0 (input stabilisation and motion history) and stage 1 (mask, blurs,
// field smoothing, motion, physics and the inertia low-pass). Each pass binds
// its target, its program and its inputs, draws the quad, and undoes the
// bindings; the previous framebuffer binding comes back after every pass.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "ffglex/ScopedBindings.h"
#include "framework/FXBase.h"
#include "framework/PassBindings.h"
#include "framework/glsl/FieldPassGlsl.h"

using namespace fx::glsl;

namespace {

// Draws one pass into `target` with its inputs bound on the given units.
template <class SetUniforms>
void drawPass(const ffglex::ScreenQuad& quad, ffglex::ShaderProgram& program, const ffglex::RenderTarget& target,
              std::initializer_list<fx::UnitInput> inputs, SetUniforms&& setUniforms)
{
    ffglex::ScopedFramebufferBinding framebuffer(target.framebufferId());
    target.setViewport();
    ffglex::ScopedProgramBinding programBinding(program.programId());
    fx::ScopedUnitInputs bound(program, inputs);
    setUniforms(program);
    quad.draw();
}

float warmFlag(int32_t warmup)
{
    return warmup < 1 ? 1.0f : 0.0f;
}

void countDown(int32_t& warmup)
{
    if (warmup > 0)
        --warmup;
}

// A decay per 60th of a second turned into a decay per frame step.
float decayPerStep(float perSixtieth, float step)
{
    return static_cast<float>(std::pow(std::clamp(perSixtieth, 0.0f, 0.999f), step * 60.0f));
}

}  // namespace

// [SECTION] Stage 0

void FXBase::runStabStage(FrameContext& f)
{
    const bool reveal = f.revealRequested;
    if (!stabActive) {
        stabWarmup = 2;
        histWarmup = 2;
    }
    if (reveal) {
        if (!histActive)
            histWarmup = 2;
        stabActive = true;
        histActive = true;
    } else {
        stabActive = true;
        histActive = false;
    }

    // The stabilised texture covers the whole allocated input (content and
    // padding), so maxUV stays valid for it.
    int w = std::max<int>(1, static_cast<int>(f.input.HardwareWidth));
    int h = std::max<int>(1, static_cast<int>(f.input.HardwareHeight));
    if (f.scale < 0.999f) {
        w = std::min(w, f.scaledW);
        h = std::min(h, f.scaledH);
    }
    if (w != stabWidth || h != stabHeight || !stabTex[0].isPresent() || !stabTex[1].isPresent()) {
        stabTex[0].release();
        stabTex[1].release();
        const bool created = stabTex[0].create(w, h, GL_RGBA8) && stabTex[1].create(w, h, GL_RGBA8);
        histTex[0].release();
        histTex[1].release();
        stabWidth = w;
        stabHeight = h;
        stabWarmup = 2;
        histWarmup = 2;
        if (!created)
            return;  // the current input stays the host's input this frame
    }

    bool runHistory = false;
    if (reveal) {
        if (!histProgram.isReady() && !histProgramFailed && !histProgram.compile(kQuadVS, kHistFS))
            histProgramFailed = true;
        if (histProgram.isReady()) {
            if (histTex[0].isPresent() && histTex[1].isPresent()) {
                runHistory = true;
            } else if (histTex[0].create(w, h, GL_RGBA8) && histTex[1].create(w, h, GL_RGBA8)) {
                histWarmup = 2;
                runHistory = true;
            } else {
                histTex[0].release();
                histTex[1].release();
            }
        }
    }

    runStabPass(f);
    if (runHistory)
        runHistPass(f);
}

void FXBase::runStabPass(FrameContext& f)
{
    const float amin = static_cast<float>(1.0 - f.edgeKeep);
    const float warm = warmFlag(stabWarmup);
    drawPass(screenQuad, stabProgram, stabTex[stabIndex ^ 1],
             {{0, "inputTexture", f.input.Handle}, {1, "prevTex", stabTex[stabIndex].textureId()}},
             [&](ffglex::ShaderProgram& p) {
                 p.setUniform("amin", amin);
                 p.setUniform("warm", warm);
             });
    stabIndex ^= 1;
    countDown(stabWarmup);
    f.currentInput = stabTex[stabIndex].textureId();
}

void FXBase::runHistPass(FrameContext&)
{
    const float sens = paramValue("Motion_Sens", 0.6f);
    const float decay = decayPerStep(paramValue("Motion_Decay", 0.92f), frameDt);
    const float warm = histWarmup < 1 && stabWarmup < 1 ? 1.0f : 0.0f;
    const float w = static_cast<float>(stabWidth), h = static_cast<float>(stabHeight);
    drawPass(screenQuad, histProgram, histTex[histIndex ^ 1],
             {{0, "curTex", stabTex[stabIndex].textureId()},
              {1, "prevTex", stabTex[stabIndex ^ 1].textureId()},
              {2, "histTex", histTex[histIndex].textureId()}},
             [&](ffglex::ShaderProgram& p) {
                 p.setUniform("texel", 1.0f / w, 1.0f / h);
                 p.setUniform("thr", 0.14f - 0.11f * sens);
                 p.setUniform("decay", decay);
                 p.setUniform("warm", warm);
             });
    histIndex ^= 1;
    countDown(histWarmup);
}

// [SECTION] Stage 1

void FXBase::runFieldStage(FrameContext& f)
{
    runMaskPass(f);
    runBlurPasses();
    runFieldSmoothPass(f);
    if (ownsMotionParams)
        runMotionPass(f);

    // One frame step per frame, from host time; the stab stage and the motion
    // pass above used the previous one.
    const double now = hostTime;
    if (physLastTime < 0.0 || physLastTime >= now)
        frameDt = 1.0f / 60.0f;
    else
        frameDt = static_cast<float>(std::clamp(now - physLastTime, 1.0 / 240.0, 1.0 / 15.0));
    physLastTime = now;

    const float inertia = paramValue("Inertia", 1.0f);
    runPhysicsPasses(inertia);
    if (f.largeOutput && inertia > 0.0f && inertiaTarget.isPresent())
        runInertiaPass(f);
}

void FXBase::runMaskPass(const FrameContext& f)
{
    drawPass(screenQuad, maskProgram, maskRaw, {{0, "inputTexture", f.currentInput}}, [&](ffglex::ShaderProgram& p) {
        p.setUniform("maxUV", f.maxU, f.maxV);
        p.setUniform("fieldTexel", 1.0f / 480.0f, 1.0f / static_cast<float>(fieldHeight));
        p.setUniform("maskMode", f.maskMode);
        p.setUniform("lumaKey", f.lumaKey);
    });
}

void FXBase::runBlurPasses()
{
    drawPass(screenQuad, blurProgram, blurTemp, {{0, "src", maskRaw.textureId()}}, [&](ffglex::ShaderProgram& p) {
        p.setUniform("dir", 1.0f / 480.0f, 0.0f);
        p.setUniform("passIndex", 0.0f);
    });
    drawPass(screenQuad, blurProgram, maskRaw, {{0, "src", blurTemp.textureId()}}, [&](ffglex::ShaderProgram& p) {
        p.setUniform("dir", 0.0f, 1.0f / static_cast<float>(fieldHeight));
        p.setUniform("passIndex", 1.0f);
    });
}

void FXBase::runFieldSmoothPass(const FrameContext& f)
{
    const float amin = f.edgeSmooth > 0.001f ? static_cast<float>(1.0 - f.edgeKeep) : 1.0f;
    const float warm = warmFlag(maskWarmup);
    drawPass(screenQuad, fieldSmoothProgram, maskField[maskFieldIndex ^ 1],
             {{0, "curTex", maskRaw.textureId()}, {1, "prevTex", maskField[maskFieldIndex].textureId()}},
             [&](ffglex::ShaderProgram& p) {
                 p.setUniform("amin", amin);
                 p.setUniform("warm", warm);
             });
    maskFieldIndex ^= 1;
    countDown(maskWarmup);
}

void FXBase::runMotionPass(const FrameContext& f)
{
    const float sens = paramValue("Motion_Sens", 0.5f);
    const float decay = decayPerStep(paramValue("Motion_Decay", 0.9f), frameDt);
    const float warm = warmFlag(motionWarmup);
    drawPass(screenQuad, motionProgram, motionField[motionIndex ^ 1],
             {{0, "inputTexture", f.currentInput}, {1, "prevTex", motionField[motionIndex].textureId()}},
             [&](ffglex::ShaderProgram& p) {
                 p.setUniform("maxUV", f.maxU, f.maxV);
                 p.setUniform("fieldTexel", 1.0f / 480.0f, 1.0f / static_cast<float>(fieldHeight));
                 p.setUniform("sens", sens);
                 p.setUniform("decay", decay);
                 p.setUniform("warm", warm);
             });
    motionIndex ^= 1;
    countDown(motionWarmup);
}

void FXBase::runPhysicsPasses(float inertia)
{
    const float warm = warmFlag(physWarmup);
    // Both passes compute the same update from the previous pair; each keeps
    // one half of it.
    for (int stage = 0; stage < 2; ++stage) {
        const ffglex::RenderTarget& target = stage == 0 ? physVTex[physIndex ^ 1] : physTex[physIndex ^ 1];
        drawPass(screenQuad, physProgram, target,
                 {{0, "fieldTex", maskField[maskFieldIndex].textureId()},
                  {1, "physTex", physTex[physIndex].textureId()},
                  {2, "physVTex", physVTex[physIndex].textureId()}},
                 [&](ffglex::ShaderProgram& p) {
                     p.setUniform("fieldTexel", 1.0f / 480.0f, 1.0f / static_cast<float>(fieldHeight));
                     p.setUniform("dt", frameDt);
                     p.setUniform("warm", warm);
                     p.setUniform("inertia", inertia);
                     p.setUniform("stage", static_cast<float>(stage));
                 });
    }
    physIndex ^= 1;
    countDown(physWarmup);
}

void FXBase::runInertiaPass(const FrameContext& f)
{
    const float aspYX = static_cast<float>(f.hostViewport[3]) / static_cast<float>(std::max(1, f.hostViewport[2]));
    drawPass(screenQuad, inertiaProgram, inertiaTarget, {{0, "physTex", physTex[physIndex].textureId()}},
             [&](ffglex::ShaderProgram& p) { p.setUniform("aspYX", aspYX); });
}
