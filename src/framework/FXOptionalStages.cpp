// Stages 2 to 4, for effects that switch them on: the history of input
// snapshots ("hist"), the reduced-size pre-pass ("pre") and the per-frame
// memory ("state"); and what each of them binds for the passes that read it.
//
// Index:
// [SECTION] Sizes
// [SECTION] History
// [SECTION] Pre-pass
// [SECTION] State
// [SECTION] Main pass bindings

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "ffglex/ScopedBindings.h"
#include "framework/FXBase.h"
#include "framework/OptionalStageSizes.h"
#include "framework/PassBindings.h"

using ffglex::ScopedFramebufferBinding;
using ffglex::ScopedProgramBinding;
using namespace fx;

namespace {


// The limits are areas, not side lengths, so a portrait 1080x1920 target passes just as 1920x1080
// does.
constexpr double kHistoryMaxPixels = 1920.0 * 1080.0;
constexpr double kStateMaxPixels = 1920.0 * 1080.0;
// Floor under the effect's own pre-pass limit: a preMaxPixels of 0 still allows 4096 pixels, such
// as 64x64.
constexpr double kPreMinPixels = 4096.0;
constexpr float kPreMinLines = 720.0f;

// A history older than this is not continued: the next capture restarts it.
constexpr double kHistoryMaxGap = 1.5;
// A state step longer than this resets the state.
constexpr double kStateMaxGap = 1.0;
// Lower bound for the "Delay" parameter. At 60 frames a second, 0.02 s means a capture on every
// second frame at the soonest, since one frame lasts only about 0.0167 s.
constexpr float kMinDelay = 0.02f;

// Half away from zero, in float, as all stage sizes are computed.
int32_t roundToInt(float value)
{
    return static_cast<int32_t>(std::lround(value));
}

// What the pre and state passes read besides their own targets: the frame's
// input and the newest field textures, as in the main pass.
struct FieldInputs {
    GLuint input = 0;
    float maxU = 1.0f, maxV = 1.0f;
    GLuint maskField = 0;
    GLuint motionField = 0;  // 0 when the framework has no motion field
    GLuint physField = 0;
    // Only the height varies; bindFieldInputs takes the field width as a fixed 480.
    float fieldTexelY = 1.0f;
    float beatClock = 0.0f;
};

// Both callers keep the program bound around this call and pass the same struct to
// unbindFieldInputs after the draw. Unit 0 is the active one on return.
void bindFieldInputs(ffglex::ShaderProgram& program, const FieldInputs& in)
{
    bindTextureOnUnit(kUnitInput, in.input);
    program.setUniformInt("inputTexture", kUnitInput);
    program.setUniform("maxUV", in.maxU, in.maxV);
    bindTextureOnUnit(kUnitMaskField, in.maskField);
    program.setUniformInt("maskField", kUnitMaskField);
    program.setUniform("fieldTexel", 1.0f / 480.0f, in.fieldTexelY);
    program.setUniform("beatClock", in.beatClock);
    // Without a motion field neither its unit nor its sampler uniform is touched.
    if (in.motionField != 0) {
        bindTextureOnUnit(kUnitMotionField, in.motionField);
        program.setUniformInt("motionField", kUnitMotionField);
    }
    bindTextureOnUnit(kUnitPhysField, in.physField);
    program.setUniformInt("physField", kUnitPhysField);
    glActiveTexture(GL_TEXTURE0);
}

// Tests motionField as bindFieldInputs does, so that exactly the units bound there are released. A
// unit added to one must be added to the other.
void unbindFieldInputs(const FieldInputs& in)
{
    if (in.motionField != 0)
        unbindUnits({kUnitPhysField, kUnitMotionField, kUnitMaskField, kUnitInput});
    else
        unbindUnits({kUnitPhysField, kUnitMaskField, kUnitInput});
}

}  // namespace

// [SECTION] Sizes

namespace fx {

// Shrinks both sides by 1 / sqrt(ratio), which divides the area by the ratio and keeps the aspect,
// apart from truncation. 3840x2160 against a limit of 1920x1080 has ratio 4 and factor 0.5, giving
// 1920x1080. The minimum of 8 per side wins over the limit for very thin targets.
StageSize fitToPixels(int32_t width, int32_t height, double pixels)
{
    const double ratio = static_cast<double>(width) * static_cast<double>(height) / pixels;
    // Written as a negation so that a NaN ratio (0 / 0) also leaves the size as it is.
    if (!(ratio > 1.0))
        return {width, height};
    const double factor = 1.0 / std::sqrt(ratio);
    return {std::max(8, static_cast<int32_t>(width * factor)), std::max(8, static_cast<int32_t>(height * factor))};
}

StageSize historyTargetSize(int32_t viewportWidth, int32_t viewportHeight, float echoScale)
{
    const int32_t w = std::max(8, roundToInt(static_cast<float>(viewportWidth) * echoScale));
    const int32_t h = std::max(8, roundToInt(static_cast<float>(viewportHeight) * echoScale));
    return fitToPixels(w, h, kHistoryMaxPixels);
}

// Above 720 raw lines the scale may not take the target below 720 lines; at or below 720 raw lines
// it may not reduce the target at all. So 1920x1080 at scale 0.5 becomes 1280x720 rather than
// 960x540, and 1280x720 at 0.5 stays 1280x720.
StageSize preTargetSize(int32_t scaledWidth, int32_t scaledHeight, int32_t scaledHeightRaw, float preScale,
                        double preMaxPixels, int32_t fixedWidth, int32_t fixedHeight)
{
    // A fixed size skips the scale, the line minimum and the pixel limit. The height is not
    // checked here; runPreStage tests both sides before it creates the target.
    if (fixedWidth > 0)
        return {fixedWidth, fixedHeight};
    float k = preScale;
    const float lines = static_cast<float>(scaledHeight);
    float t = lines * k;
    if (scaledHeightRaw > 720 && t < kPreMinLines) {
        // The factor is worked out again so that the width follows the raised height: 720 / 1080
        // turns a width of 1920 into 1280.
        k = kPreMinLines / lines;
        t = kPreMinLines;
    }
    if (scaledHeightRaw <= 720 && t < lines) {
        k = 1.0f;
        t = lines;
    }
    const int32_t w = std::max(8, roundToInt(k * static_cast<float>(scaledWidth)));
    const int32_t h = std::max(8, roundToInt(t));
    // Applied last, so the pixel limit wins over the 720-line minimum: 1280x720 with a limit of
    // 230400 pixels ends as 640x360.
    return fitToPixels(w, h, std::max(kPreMinPixels, preMaxPixels));
}

StageSize stateTargetSize(int32_t viewportWidth, int32_t viewportHeight, float stateScale)
{
    const int32_t w = std::max(8, roundToInt(static_cast<float>(viewportWidth) * stateScale));
    const int32_t h = std::max(8, roundToInt(static_cast<float>(viewportHeight) * stateScale));
    return fitToPixels(w, h, kStateMaxPixels);
}

// writeIndex is the slot to be written next, so the newest snapshot lies one before it and higher
// orders go back in time. Orders beyond the count repeat the oldest. With count 3 and writeIndex
// 1, orders 0 to 3 give slots 0, 2, 1, 1.
int32_t echoSnapshotForSlot(int32_t order, int32_t writeIndex, int32_t count)
{
    if (count <= 0)
        return 0;
    const int32_t index = (writeIndex - 1 - std::min(order, count - 1)) % count;
    // The C++ remainder keeps the sign of a negative dividend, so -1 % 3 is -1 and needs the count
    // added to become slot 2.
    return index < 0 ? index + count : index;
}

}  // namespace fx

// [SECTION] History

void FXBase::runHistoryStage(FrameContext& f)
{
    // The size follows the host viewport and echoScale, not the reduced render size.
    const fx::StageSize size = fx::historyTargetSize(f.hostViewport[2], f.hostViewport[3], echoScale);
    bool restart = false;
    if (size.width != echoWidth || size.height != echoHeight || !echoTex[0].isPresent()) {
        bool created = true;
        // Runs over the whole array so that slots beyond echoCount are released too. After one
        // failed creation the remaining slots are released but not created.
        for (int32_t i = 0; i < static_cast<int32_t>(echoTex.size()); ++i) {
            echoTex[i].release();
            if (i < echoCount && created)
                created = echoTex[i].create(size.width, size.height, GL_RGBA8);
        }
        // A width of 0 marks the history as unavailable for the capture below and for the main
        // pass bindings. It also differs from any wanted size, so the next frame tries again.
        echoWidth = created ? size.width : 0;
        echoHeight = created ? size.height : 0;
        restart = true;
    }

    const double now = hostTime;
    double age = 0.0;
    if (echoLastCapture < 0.0) {
        restart = true;
    } else {
        // A negative age means host time went back, for example when the host jumps to an earlier
        // position; the stored stamps then no longer fit.
        age = now - echoLastCapture;
        if (age < 0.0 || age > kHistoryMaxGap)
            restart = true;
    }

    float interval = echoInterval;
    if (const auto delay = findParam("Delay"))
        interval = std::max(delay->getValue(), kMinDelay);

    // A restart captures at once, without waiting for the interval.
    if (echoWidth <= 0 || !(restart || age >= interval))
        return;

    {
        ScopedProgramBinding program(echoCopyProgram.programId());
        bindTextureOnUnit(kUnitInput, f.currentInput);
        echoCopyProgram.setUniformInt("inputTexture", kUnitInput);
        echoCopyProgram.setUniform("maxUV", f.maxU, f.maxV);
        const auto capture = [&](int32_t index) {
            ScopedFramebufferBinding framebuffer(echoTex[index].framebufferId());
            echoTex[index].setViewport();
            screenQuad.draw();
            echoStamp[index] = now;
        };
        if (restart) {
            // One frame fills the whole history, so every age starts at 0.
            for (int32_t i = 0; i < echoCount; ++i)
                capture(i);
            echoWriteIndex = 0;
        } else {
            // The write slot holds the oldest snapshot, so that is the one replaced.
            capture(echoWriteIndex);
            echoWriteIndex = (echoWriteIndex + 1) % echoCount;
        }
        unbindUnits({kUnitInput});
    }
    // Set only after a capture, so the age keeps growing over the frames that return early.
    echoLastCapture = now;
    restoreHostViewport(f);
}

// [SECTION] Pre-pass

void FXBase::runPreStage(FrameContext& f)
{
    const fx::StageSize size = fx::preTargetSize(f.scaledW, f.scaledH, f.scaledHRaw, preScale, preMaxPixels,
                                                 preFixedWidth, preFixedHeight);
    if (size.width != preWidth || size.height != preHeight || !preTarget.isPresent()) {
        preTarget.release();
        // A fixed size asks for exact values (lookup tables, simulations).
        const GLenum format = preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
        // A fixed size has not passed the minimum of 8 per side, so zero or negative sides have to
        // be caught here.
        const bool created = size.width > 0 && size.height > 0 &&
                             preTarget.create(size.width, size.height, format);
        preWidth = created ? size.width : 0;
        preHeight = created ? size.height : 0;
        if (!created) {
            restoreHostViewport(f);
            return;
        }
    }

    // The field passes flip their indices after drawing, so each index names the newest texture.
    // This stage therefore has to run after the field stage.
    const FieldInputs inputs{f.currentInput,
                             f.maxU,
                             f.maxV,
                             maskField[maskFieldIndex].textureId(),
                             ownsMotionParams ? motionField[motionIndex].textureId() : 0u,
                             physTex[physIndex].textureId(),
                             1.0f / static_cast<float>(fieldHeight),
                             beatCount + barPhase};
    {
        ScopedFramebufferBinding framebuffer(preTarget.framebufferId());
        glViewport(0, 0, preWidth, preHeight);
        ScopedProgramBinding program(preProgram.programId());
        sendDefaultUniforms(preProgram);
        sendParamUniforms(preProgram);
        // The pre-pass stands for the main pass at the scaled output size.
        preProgram.setUniform("resolution", static_cast<float>(f.scaledW), static_cast<float>(f.scaledH));
        bindFieldInputs(preProgram, inputs);
        preProgram.setUniform("preTexel", 1.0f / static_cast<float>(preWidth), 1.0f / static_cast<float>(preHeight));
        screenQuad.draw();
        unbindFieldInputs(inputs);
    }
    restoreHostViewport(f);
}

// Does nothing when the effect has no pre-pass or its target could not be created. The caller
// releases the unit after its draw, under the same two conditions.
void FXBase::bindPreForPass(ffglex::ShaderProgram& program)
{
    if (!usesPrePass || preWidth <= 0)
        return;
    bindTextureOnUnit(kUnitPreTex, preTarget.textureId());
    program.setUniformInt("preTex", kUnitPreTex);
    program.setUniform("preTexel", 1.0f / static_cast<float>(preWidth), 1.0f / static_cast<float>(preHeight));
    glActiveTexture(GL_TEXTURE0);
}

// [SECTION] State

void FXBase::runStateStage(FrameContext& f)
{
    const int32_t viewportW = f.hostViewport[2], viewportH = f.hostViewport[3];
    const fx::StageSize size = fx::stateTargetSize(viewportW, viewportH, stateScale);
    bool fresh = false;
    if (size.width != stateWidth || size.height != stateHeight || !stateTex[0].isPresent()) {
        stateTex[0].release();
        stateTex[1].release();
        const bool created = stateTex[0].create(size.width, size.height, GL_RGBA16F) &&
                             stateTex[1].create(size.width, size.height, GL_RGBA16F);
        stateWidth = created ? size.width : 0;
        stateHeight = created ? size.height : 0;
        // New targets carry no earlier state, so they force the reset below, which clears them.
        fresh = created;
    }

    // The step advances even when the targets are missing, so a recovered
    // target starts from a sensible step.
    const double now = hostTime;
    const double step = now - stateLastTime;
    const bool reset = stateLastTime < 0.0 || step < 0.0 || step > kStateMaxGap || fresh;
    // Limits the step the shader integrates: a 0.5 s stall advances the state by 1/15 s only, and
    // a repeated host time still advances it by 1/240 s. Gaps over 1 s reset instead.
    stateDt = reset ? 1.0f / 60.0f : static_cast<float>(std::clamp(step, 1.0 / 240.0, 1.0 / 15.0));
    stateLastTime = now;

    if (stateWidth <= 0) {
        restoreHostViewport(f);
        return;
    }
    if (reset) {
        // Both are cleared because stateIndex may name either one, and the first iteration reads
        // that one.
        clearTarget(stateTex[0]);
        clearTarget(stateTex[1]);
    }

    const FieldInputs inputs{f.currentInput,
                             f.maxU,
                             f.maxV,
                             maskField[maskFieldIndex].textureId(),
                             ownsMotionParams ? motionField[motionIndex].textureId() : 0u,
                             physTex[physIndex].textureId(),
                             1.0f / static_cast<float>(fieldHeight),
                             beatCount + barPhase};
    // Each iteration reads what the previous one wrote.
    for (int32_t iteration = 0; iteration < stateIterations; ++iteration) {
        // A pass must not sample the texture it draws into, so the two alternate. From index 0,
        // three iterations write 1, 0, 1 and leave stateIndex at 1, the newest.
        ffglex::RenderTarget& target = stateTex[stateIndex ^ 1];
        ScopedFramebufferBinding framebuffer(target.framebufferId());
        glViewport(0, 0, stateWidth, stateHeight);
        ScopedProgramBinding program(stateProgram.programId());
        stateProgram.setUniformInt("stateIter", iteration);
        sendDefaultUniforms(stateProgram);
        sendParamUniforms(stateProgram);
        // The output size, not the size of the state target, which the shader gets through
        // stateTexel.
        stateProgram.setUniform("resolution", static_cast<float>(viewportW), static_cast<float>(viewportH));
        bindFieldInputs(stateProgram, inputs);
        bindTextureOnUnit(kUnitStateTex, stateTex[stateIndex].textureId());
        stateProgram.setUniformInt("stateTex", kUnitStateTex);
        stateProgram.setUniform("stateTexel", 1.0f / static_cast<float>(stateWidth),
                                1.0f / static_cast<float>(stateHeight));
        // Each iteration gets the whole frame step; it is not divided by stateIterations.
        stateProgram.setUniform("stateDt", stateDt);
        bindPreForPass(stateProgram);
        screenQuad.draw();
        if (usesPrePass && preWidth > 0)
            unbindUnits({kUnitPreTex});
        unbindUnits({kUnitStateTex});
        unbindFieldInputs(inputs);
        stateIndex ^= 1;
    }
    restoreHostViewport(f);
}

// Relies on the flip that ends each iteration: stateIndex names the last texture written, which
// the main pass reads.
void FXBase::bindStateForMainPass(ffglex::ShaderProgram& program)
{
    if (!usesStatePass || stateWidth <= 0)
        return;
    bindTextureOnUnit(kUnitStateTex, stateTex[stateIndex].textureId());
    program.setUniformInt("stateTex", kUnitStateTex);
    program.setUniform("stateTexel", 1.0f / static_cast<float>(stateWidth), 1.0f / static_cast<float>(stateHeight));
    program.setUniform("stateDt", stateDt);
    glActiveTexture(GL_TEXTURE0);
}

// [SECTION] Main pass bindings

void FXBase::bindHistoryForMainPass(ffglex::ShaderProgram& program)
{
    if (echoCount <= 0 || echoWidth <= 0)
        return;
    static constexpr const char* kSamplers[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
    const double now = hostTime;
    float ages[4] = {};
    // All four samplers get a texture even with a shorter history: with echoCount 2, slots 2 and 3
    // repeat the older snapshot and its age. The echoCount uniform tells the shader how many are
    // distinct slots.
    for (int32_t order = 0; order < 4; ++order) {
        const int32_t index = fx::echoSnapshotForSlot(order, echoWriteIndex, echoCount);
        bindTextureOnUnit(kUnitEchoFirst + order, echoTex[index].textureId());
        program.setUniformInt(kSamplers[order], static_cast<int>(kUnitEchoFirst + order));
        const double age = now - echoStamp[index];
        // Host time may have gone back since the capture; the shader then gets age 0, not a
        // negative one.
        ages[order] = age > 0.0 ? static_cast<float>(age) : 0.0f;
    }
    program.setUniform("echoAge", ages[0], ages[1], ages[2], ages[3]);
    program.setUniformInt("echoCount", echoCount);
    glActiveTexture(GL_TEXTURE0);
}

// The conditions repeat those of the three bind methods, so units they left alone stay untouched
// here. Call it after the main draw and before a stage changes the sizes again, or the conditions
// may no longer match what was bound.
void FXBase::unbindOptionalStageUnits()
{
    const bool history = echoCount > 0 && echoWidth > 0;
    const bool state = usesStatePass && stateWidth > 0;
    const bool pre = usesPrePass && preWidth > 0;
    if (history)
        unbindUnits({kUnitEchoFirst, kUnitEchoFirst + 1, kUnitEchoFirst + 2, kUnitEchoFirst + 3});
    if (state)
        unbindUnits({kUnitStateTex});
    if (pre)
        unbindUnits({kUnitPreTex});
}
