// Stage 0 (input stabilisation and motion history), stage 1 (mask, blurs,
// field smoothing, motion and physics), and two passes of the main pass's
// own: the inertia low-pass for large outputs and the marks of its blocks
// (moved by the displacement, left still by the reveal). Each pass binds its
// target, its program and its inputs, draws the quad, and undoes the
// bindings; the host's framebuffer binding comes back after every pass.
// Uniform locations come from each program's table, resolved once.

#include <algorithm>
#include <cmath>

#include "ffglex/ScopedBindings.h"
#include "framework/FXBase.h"
#include "framework/PassBindings.h"
#include "framework/glsl/FieldPassGlsl.h"

using namespace fx::glsl;

namespace {

using fx::PassScope;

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

    // Under a reduced render scale the stabilised frame can be smaller than
    // the input, which is then scaled into it.
    const bool scaled = w != static_cast<int>(f.input.HardwareWidth) || h != static_cast<int>(f.input.HardwareHeight);
    if (scaled && !stabScaledProgram.isReady()) {
        if (stabScaledProgramFailed || !stabScaledProgram.compile(kQuadVS, kStabScaledFS)) {
            stabScaledProgramFailed = true;
            stabActive = false;
            histActive = false;
            return;  // the current input stays the host's input
        }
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

    runStabPass(f, scaled ? stabScaledProgram : stabProgram);
    if (runHistory)
        runHistPass(f);
}

void FXBase::runStabPass(FrameContext& f, ffglex::ShaderProgram& program)
{
    static constexpr const char* kNames[] = {"inputTexture", "prevTex", "amin", "warm"};
    const GLint* u = program.locationTable(0, kNames);
    const ffglex::RenderTarget& target = stabTex[stabIndex ^ 1];
    {
        PassScope pass(target.framebufferId(), f.hostDraw, f.hostRead, stabWidth, stabHeight, program.programId());
        pass.input(u[0], 0, f.input.Handle);
        pass.input(u[1], 1, stabTex[stabIndex].textureId());
        glUniform1f(u[2], static_cast<float>(1.0 - f.edgeKeep));
        glUniform1f(u[3], warmFlag(stabWarmup));
        screenQuad.draw();
    }
    stabIndex ^= 1;
    countDown(stabWarmup);
    f.currentInput = stabTex[stabIndex].textureId();
}

void FXBase::runHistPass(FrameContext& f)
{
    static constexpr const char* kNames[] = {"curTex", "prevTex", "histTex", "thr", "decay", "warm"};
    const GLint* u = histProgram.locationTable(0, kNames);
    const float sens = valueOr(shared.motionSens, 0.6f);
    {
        PassScope pass(histTex[histIndex ^ 1].framebufferId(), f.hostDraw, f.hostRead, stabWidth, stabHeight,
                       histProgram.programId());
        pass.input(u[0], 0, stabTex[stabIndex].textureId());
        pass.input(u[1], 1, stabTex[stabIndex ^ 1].textureId());
        pass.input(u[2], 2, histTex[histIndex].textureId());
        glUniform1f(u[3], 0.14f - 0.11f * sens);
        glUniform1f(u[4], decayPerStep(valueOr(shared.motionDecay, 0.92f), frameDt));
        glUniform1f(u[5], histWarmup < 1 && stabWarmup < 1 ? 1.0f : 0.0f);
        screenQuad.draw();
    }
    histIndex ^= 1;
    countDown(histWarmup);
}

// [SECTION] Stage 1

void FXBase::runFieldStage(FrameContext& f)
{
    runMaskPass(f);
    runBlurPasses(f);

    // One frame step per frame, from host time; the stab stage and the motion
    // field (drawn with the mask above) used the previous one.
    const double now = hostTime;
    if (physLastTime < 0.0 || physLastTime >= now)
        frameDt = 1.0f / 60.0f;
    else
        frameDt = static_cast<float>(std::clamp(now - physLastTime, 1.0 / 240.0, 1.0 / 15.0));
    physLastTime = now;

    // A value no slider gives (NaN, infinite) must not reach the physics
    // state, which integrates itself: the frame counts as "Inertia" 0 and
    // the body starts again from rest.
    f.inertia = valueOr(shared.inertia, 1.0f);
    if (!std::isfinite(f.inertia)) {
        f.inertia = 0.0f;
        physWarmup = 2;
    }
    runPhysicsPass(f);
}

// The raw mask into maskRaw; where the framework owns the motion controls,
// the next motion field in the same draw.
void FXBase::runMaskPass(const FrameContext& f)
{
    static constexpr const char* kNames[] = {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey",
                                             "prevTex",      "sens",  "decay",      "warm"};
    const bool motion = ownsMotionParams;
    ffglex::ShaderProgram& program = motion ? maskMotionProgram : maskProgram;
    const GLint* u = program.locationTable(0, kNames);
    {
        PassScope pass(motion ? maskMotionOutputs[motionIndex ^ 1].framebufferId() : maskRaw.framebufferId(),
                       f.hostDraw, f.hostRead, fieldWidth, fieldHeight, program.programId());
        pass.input(u[0], 0, f.currentInput);
        glUniform2f(u[1], f.maxU, f.maxV);
        glUniform2f(u[2], 1.0f / 480.0f, 1.0f / static_cast<float>(fieldHeight));
        glUniform1f(u[3], f.maskMode);
        glUniform1f(u[4], f.lumaKey);
        if (motion) {
            pass.input(u[5], 1, motionField[motionIndex].textureId());
            glUniform1f(u[6], valueOr(shared.motionSens, 0.5f));
            glUniform1f(u[7], decayPerStep(valueOr(shared.motionDecay, 0.9f), frameDt));
            glUniform1f(u[8], warmFlag(motionWarmup));
        }
        screenQuad.draw();
    }
    if (motion) {
        motionIndex ^= 1;
        countDown(motionWarmup);
    }
}

// The horizontal blur into blurTemp, then the vertical blur with the
// temporal smoothing into the next mask field; maskRaw keeps the raw mask.
void FXBase::runBlurPasses(const FrameContext& f)
{
    {
        static constexpr const char* kNames[] = {"src"};
        const GLint* u = blurProgram.locationTable(0, kNames);
        PassScope pass(blurTemp.framebufferId(), f.hostDraw, f.hostRead, fieldWidth, fieldHeight, blurProgram.programId());
        pass.input(u[0], 0, maskRaw.textureId());
        screenQuad.draw();
    }
    {
        static constexpr const char* kNames[] = {"src", "maskTex", "prevTex", "amin", "warm"};
        const GLint* u = blurSmoothProgram.locationTable(0, kNames);
        PassScope pass(maskField[maskFieldIndex ^ 1].framebufferId(), f.hostDraw, f.hostRead, fieldWidth, fieldHeight,
                       blurSmoothProgram.programId());
        pass.input(u[0], 0, blurTemp.textureId());
        pass.input(u[1], 1, maskRaw.textureId());
        pass.input(u[2], 2, maskField[maskFieldIndex].textureId());
        glUniform1f(u[3], f.edgeSmooth > 0.001f ? static_cast<float>(1.0 - f.edgeKeep) : 1.0f);
        glUniform1f(u[4], warmFlag(maskWarmup));
        screenQuad.draw();
    }
    maskFieldIndex ^= 1;
    countDown(maskWarmup);
}

void FXBase::runPhysicsPass(const FrameContext& f)
{
    const float texelY = 1.0f / static_cast<float>(fieldHeight);
    // What the flow reads at every texel, and what the physics reads at its
    // neighbours, once.
    {
        static constexpr const char* kNames[] = {"fieldTex", "physTex", "physVTex", "fieldTexel", "dt"};
        const GLint* u = physInputProgram.locationTable(0, kNames);
        PassScope pass(physInputOutputs.framebufferId(), f.hostDraw, f.hostRead, fieldWidth, fieldHeight,
                       physInputProgram.programId());
        pass.input(u[0], 0, maskField[maskFieldIndex].textureId());
        pass.input(u[1], 1, physTex[physIndex].textureId());
        pass.input(u[2], 2, physVTex[physIndex].textureId());
        glUniform2f(u[3], 1.0f / 480.0f, texelY);
        glUniform1f(u[4], frameDt);
        screenQuad.draw();
    }
    // One draw updates both halves of the state from the previous pair.
    {
        static constexpr const char* kNames[] = {"fieldTex",   "physTex", "physVTex", "physIn",  "physRing",
                                                 "fieldTexel", "dt",      "warm",     "inertia"};
        const GLint* u = physProgram.locationTable(0, kNames);
        PassScope pass(physOutputs[physIndex ^ 1].framebufferId(), f.hostDraw, f.hostRead, fieldWidth, fieldHeight,
                       physProgram.programId());
        pass.input(u[0], 0, maskField[maskFieldIndex].textureId());
        pass.input(u[1], 1, physTex[physIndex].textureId());
        pass.input(u[2], 2, physVTex[physIndex].textureId());
        // Units 3 and 5, which the main pass takes over, not a unit the
        // frame would otherwise leave to the host.
        pass.input(u[3], 3, physInput.textureId());
        pass.input(u[4], 5, physRing.textureId());
        glUniform2f(u[5], 1.0f / 480.0f, texelY);
        glUniform1f(u[6], frameDt);
        glUniform1f(u[7], warmFlag(physWarmup));
        glUniform1f(u[8], f.inertia);
        screenQuad.draw();
    }
    physIndex ^= 1;
    countDown(physWarmup);
}

void FXBase::runInertiaPass(const FrameContext& f)
{
    static constexpr const char* kNames[] = {"physTex", "aspYX"};
    const GLint* u = inertiaProgram.locationTable(0, kNames);
    PassScope pass(inertiaTarget.framebufferId(), f.hostDraw, f.hostRead, fieldWidth, fieldHeight,
                   inertiaProgram.programId());
    pass.input(u[0], 0, physTex[physIndex].textureId());
    glUniform1f(u[1], static_cast<float>(f.hostViewport[3]) / static_cast<float>(std::max(1, f.hostViewport[2])));
    screenQuad.draw();
}

FXBase::StudioReach FXBase::studioReach() const
{
    // Two texels around, the drop shadow 0.02 to the left and 0.032 up.
    const float texelX = 1.0f / static_cast<float>(fieldWidth);
    const float texelY = 1.0f / static_cast<float>(fieldHeight);
    return {{std::max(0.02f, 2.0f * texelX), 2.0f * texelY}, {2.0f * texelX, std::max(0.032f, 2.0f * texelY)}};
}

bool FXBase::blockMarksFit(const FrameContext& f, int width, int height, const BlockMarks& marks) const
{
    // The texels each scan reads (a box of a block's share of the viewport,
    // widened by the reads' reach on both sides, over a texture of `size`
    // texels), as the loops of one invocation go through them. llvmpipe
    // stops every loop of an invocation once they have run 65535 times in
    // all, which would leave a scan unfinished and its mark wrong; on
    // outputs small enough to reach that (a block then covers a large share
    // of the field) the pass stays the one quad.
    const auto iterations = [](float spanX, float spanY, GLuint sizeX, GLuint sizeY) {
        const auto texels = [](float span, GLuint size) {
            return std::min(std::ceil(span * static_cast<float>(size)) + 5.0f, static_cast<float>(size));
        };
        return texels(spanY, sizeY) * (texels(spanX, sizeX) + 2.0f);
    };
    const float shareX = static_cast<float>(kMainBlockSize) / static_cast<float>(std::max(width, 1));
    const float shareY = static_cast<float>(kMainBlockSize) / static_cast<float>(std::max(height, 1));
    const GLuint fieldW = static_cast<GLuint>(fieldWidth);
    const GLuint fieldH = static_cast<GLuint>(fieldHeight);
    float loops = 0.0f;
    if (marks.inertia)
        loops += iterations(shareX + 0.08f * marks.aspYX, shareY + 0.08f, fieldW, fieldH);
    if (marks.reveal)
        loops += iterations(shareX * f.maxU, shareY * f.maxV, histTex[histIndex].getWidth(),
                            histTex[histIndex].getHeight());
    if (marks.studio) {
        const StudioReach studio = studioReach();
        loops += iterations(shareX + studio.below[0] + studio.above[0], shareY + studio.below[1] + studio.above[1],
                            fieldW, fieldH) +
                 iterations(shareX, shareY, fieldW, fieldH);
    }
    return loops <= 60000.0f;
}

bool FXBase::runBlockMarksPass(const FrameContext& f, int width, int height, int blocksX, int blocksY,
                               const BlockMarks& marks)
{
    if (!blockMarksProgram.isReady())
        return false;
    if (!blockMarks.isPresent() || static_cast<int>(blockMarks.getWidth()) != blocksX ||
        static_cast<int>(blockMarks.getHeight()) != blocksY) {
        blockMarks.release();
        if (!blockMarks.create(static_cast<GLuint>(blocksX), static_cast<GLuint>(blocksY), GL_RGBA8))
            return false;
    }
    static constexpr const char* kNames[] = {"physTex",     "revealTex",   "fieldTex",   "blockSize",
                                             "reach",       "revealScale", "studioBelow", "studioAbove",
                                             "rimBand",     "markInertia", "markReveal",  "markStudio"};
    const GLint* u = blockMarksProgram.locationTable(0, kNames);
    PassScope pass(blockMarks.framebufferId(), f.hostDraw, f.hostRead, blocksX, blocksY,
                   blockMarksProgram.programId());
    pass.input(u[0], 0, physTex[physIndex].textureId());
    // A mark that is not taken scans nothing, but its sampler still has a
    // texture.
    pass.input(u[1], 1, marks.reveal ? histTex[histIndex].textureId() : physTex[physIndex].textureId());
    pass.input(u[2], 2, maskField[maskFieldIndex].textureId());
    glUniform2f(u[3], static_cast<float>(kMainBlockSize) / static_cast<float>(width),
                static_cast<float>(kMainBlockSize) / static_cast<float>(height));
    const float reach = marks.inertia ? 0.04f : 0.0f;
    glUniform2f(u[4], reach * marks.aspYX, reach);
    glUniform2f(u[5], f.maxU, f.maxV);
    const StudioReach studio = marks.studio ? studioReach() : StudioReach{};
    glUniform2f(u[6], studio.below[0], studio.below[1]);
    glUniform2f(u[7], studio.above[0], studio.above[1]);
    // The rim follows the wide blur's level 0.57 (0.5 + 0.2 times its inset
    // of 0.35) over half a width of 0.05 + 0.14 times its width (0.6 times
    // "Studio_3D"), widened by its lumps by up to 0.33 (0.5 times 1.2 times
    // their share of 0.55); one per cent more for the rounding.
    const float halfWidth = (0.05f + 0.14f * 0.6f * marks.studio3D) * 1.33f * 1.01f;
    glUniform2f(u[8], 0.57f - halfWidth, 0.57f + halfWidth);
    glUniform1f(u[9], marks.inertia ? 1.0f : 0.0f);
    glUniform1f(u[10], marks.reveal ? 1.0f : 0.0f);
    glUniform1f(u[11], marks.studio ? 1.0f : 0.0f);
    screenQuad.draw();
    return true;
}
