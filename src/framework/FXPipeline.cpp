// The frame pipeline: GL set-up of the framework's programs, target sizing,
// render scale, output routing and the main pass.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "ffglex/ScopedBindings.h"
#include "framework/FXBase.h"
#include "framework/FieldSize.h"
#include "framework/glsl/BlitGlsl.h"
#include "framework/glsl/FieldPassGlsl.h"
#include "framework/glsl/HistoryGlsl.h"
#include "framework/glsl/MainBlocksGlsl.h"
#include "framework/MainVariants.h"
#include "framework/PassBindings.h"

using namespace fx::glsl;
using namespace fx;
using ffglex::Scoped2DTextureBinding;
using ffglex::ScopedFramebufferBinding;
using ffglex::ScopedProgramBinding;
using ffglex::ScopedTextureUnitActivation;

namespace {

// Where runMainPass draws: straight to the host framebuffer, to a reduced-size target that is
// upscaled afterwards, or to the debris target that renderDebris composites. A route is taken only
// once its targets and programs are ready; otherwise the pass falls back towards Direct.
enum class Route { Direct, Scaled, Debris };

// width and height are at least 16. heightRaw is the rounded height before that floor: a 20-row
// viewport at scale 0.5 gives heightRaw 10 and height 16.
struct ScaledSize {
    int width, height, heightRaw;
};

// Used by both mainStepsFor and onRender, so the choice of shader build and the frame's target
// size come from the same rounding.
ScaledSize scaledSize(int viewportWidth, int viewportHeight, float scale)
{
    ScaledSize size;
    size.width = std::max(16, static_cast<int>(std::round(static_cast<float>(viewportWidth) * scale)));
    size.heightRaw = static_cast<int>(std::round(static_cast<float>(viewportHeight) * scale));
    size.height = std::max(16, size.heightRaw);
    return size;
}

// Above this many output pixels the inertia low-pass runs once per frame at
// field size instead of in the main shader.
bool largeOutput(const ScaledSize& size)
{
    // Counts pixels after the render scale, in double so the product cannot overflow an int. 2560
    // x 1440 (3686400) is not large, 3840 x 2160 (8294400) is, and the latter at scale 0.5
    // (2073600) is not.
    return static_cast<double>(size.width) * static_cast<double>(size.height) > 4000000.0;
}

// The main pass's own uniforms, in table 1 of each build (table 0 holds the
// frame's default and parameter uniforms).
constexpr int kMainPassTable = 1;
constexpr const char* kMainPassNames[] = {"inputTexture", "maxUV",        "fieldTexel",  "resolution",
                                          "maskField",    "beatClock",    "motionField", "physField",
                                          "inertiaField", "fxInertiaPre", "revealField", "fxBlockMarks",
                                          "fxBlocks",     "fxBlockSize",  "fxBlockPick"};
enum MainPassName {
    kInput,
    kMaxUV,
    kFieldTexel,
    kResolution,
    kMask,
    kBeat,
    kMotion,
    kPhys,
    kInertia,
    kInertiaPre,
    kReveal,
    kBlockMarks,
    kBlocks,
    kBlockSize,
    kBlockPick
};

}  // namespace

// An effect that lacks the parameter gets the fallback, so callers need no null check.
float FXBase::paramValue(const char* name, float fallback) const
{
    const auto param = findParam(name);
    return param ? param->getValue() : fallback;
}

// [SECTION] GL set-up

FFResult FXBase::onInit()
{
    const auto compileQuad = [](ffglex::ShaderProgram& program, const char* fragment) {
        return program.compile(kQuadVS, fragment);
    };
    if (ownsMotionParams ? !compileQuad(maskMotionProgram, kMaskMotionFS) : !compileQuad(maskProgram, kMaskFS))
        return FF_FAIL;
    if (!compileQuad(blurProgram, kBlurHorizontalFS) ||
        !compileQuad(blurSmoothProgram, kBlurVerticalFS))
        return FF_FAIL;
    if (usesStatePass && !stateProgram.compile(vertexShaderSource, buildFragmentShaderSource(stateShaderSource)))
        return FF_FAIL;
    if (usesPrePass && !preProgram.compile(vertexShaderSource, buildFragmentShaderSource(preShaderSource)))
        return FF_FAIL;
    if (echoCount > 0 && !compileQuad(echoCopyProgram, kEchoCopyFS))
        return FF_FAIL;
    if (!compileQuad(physProgram, kPhysFS) || !compileQuad(physInputProgram, kPhysInputFS) ||
        !compileQuad(stabProgram, kStabFS))
        return FF_FAIL;
    if (genericInertia && !compileQuad(inertiaProgram, kInertiaFS))
        return FF_FAIL;
    // Without it the main pass is the one quad.
    if (genericInertia || ownsMotionParams || studioLook)
        compileQuad(blockMarksProgram, kBlockMarksFS);
    return FF_SUCCESS;
}

// [SECTION] Sizes

bool FXBase::ensureFieldTargets(int width, int height)
{
    const auto recreate = [&](ffglex::RenderTarget& target, GLenum format = GL_RGBA16F) {
        target.release();
        return target.create(static_cast<GLuint>(width), static_cast<GLuint>(height), format);
    };

    // A creation that failed halfway leaves the old size stored and some of
    // the mask targets missing.
    const bool maskTargetsPresent =
        maskRaw.isPresent() && blurTemp.isPresent() && maskField[0].isPresent() && maskField[1].isPresent();

    // The steady case asks GL for nothing.
    if (width == fieldWidth && height == fieldHeight && maskTargetsPresent &&
        (!ownsMotionParams || motionTargetsPresent()) && physicsTargetsPresent())
        return true;

    GLint entryViewport[4];
    glGetIntegerv(GL_VIEWPORT, entryViewport);
    const auto restoreViewport = [&] {
        glViewport(entryViewport[0], entryViewport[1], entryViewport[2], entryViewport[3]);
    };

    const bool sizeMatches = width == fieldWidth && height == fieldHeight;
    if (!sizeMatches || !maskTargetsPresent) {
        if (!recreate(maskRaw) || !recreate(blurTemp, GL_RG16F) || !recreate(maskField[0]) || !recreate(maskField[1]))
            return false;
        fieldWidth = width;
        fieldHeight = height;
        maskWarmup = 2;
        // The motion, physics and inertia targets follow the field size.
        motionField[0].release();
        physTex[0].release();
    }

    // Targets that failed on an earlier frame are tried again here, so no
    // pass ever draws into a framebuffer that was never created.
    if (ownsMotionParams && !motionTargetsPresent()) {
        maskMotionOutputs[0].release();
        maskMotionOutputs[1].release();
        bool created = recreate(motionField[0]) && recreate(motionField[1]);
        if (created) {
            clearTarget(motionField[0]);
            clearTarget(motionField[1]);
            created = maskMotionOutputs[0].create({maskRaw.textureId(), motionField[0].textureId()}) &&
                      maskMotionOutputs[1].create({maskRaw.textureId(), motionField[1].textureId()});
        }
        restoreViewport();
        if (!created)
            return false;
        motionWarmup = 2;
    }
    if (!physicsTargetsPresent()) {
        for (int i = 0; i < 2; ++i) {
            physOutputs[i].release();
            bool created = recreate(physTex[i]) && recreate(physVTex[i]) &&
                           physOutputs[i].create({physVTex[i].textureId(), physTex[i].textureId()});
            if (created && i == 0) {
                physInputOutputs.release();
                physInput.release();
                created = physInput.create(static_cast<GLuint>(width), static_cast<GLuint>(height), GL_RGBA32F) &&
                          recreate(physRing) &&
                          physInputOutputs.create({physInput.textureId(), physRing.textureId()});
            }
            if (created && i == 0 && genericInertia)
                created = recreate(inertiaTarget);
            if (created) {
                clearTarget(physTex[i]);
                clearTarget(physVTex[i]);
            }
            if (!created) {
                restoreViewport();
                return false;
            }
        }
        restoreViewport();
        physWarmup = 2;
        physLastTime = -1.0;
    }
    return true;
}

bool FXBase::motionTargetsPresent() const
{
    return motionField[0].isPresent() && motionField[1].isPresent() && maskMotionOutputs[0].isPresent() &&
           maskMotionOutputs[1].isPresent();
}

// physInput and physRing are not tested by name: physInputOutputs is created from both and
// released before either is replaced, so its presence stands for theirs.
bool FXBase::physicsTargetsPresent() const
{
    return physTex[0].isPresent() && physTex[1].isPresent() && physVTex[0].isPresent() && physVTex[1].isPresent() &&
           physOutputs[0].isPresent() && physOutputs[1].isPresent() && physInputOutputs.isPresent() &&
           (!genericInertia || inertiaTarget.isPresent());
}

// Returns the factor applied to each side of the viewport. Choices 1 to 3 are fixed; any other
// value, or an effect without the parameter, picks the factor from the pixel count.
float FXBase::renderScaleFactor(int viewportWidth, int viewportHeight) const
{
    const int choice = shared.renderScale ? static_cast<int>(std::lround(shared.renderScale->getValue())) : 0;
    switch (choice) {
    case 1:
        return 1.0f;
    case 2:
        return 0.75f;
    case 3:
        return 0.5f;
    default: {
        const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
        if (pixels <= 1.0)
            return 1.0f;
        // The root turns a pixel budget into a factor per side: 7680 x 4320 has 33177600 pixels,
        // four times the budget, which gives 0.5.
        const double f = std::sqrt(8294400.0 / pixels);
        // A small reduction is not worth the extra upscale pass: 4096 x 2160 gives about 0.97 and
        // stays at full size.
        return f < 0.92 ? static_cast<float>(f) : 1.0f;
    }
    }
}

void FXBase::restoreHostViewport(const FrameContext& f) const
{
    glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
}

// [SECTION] Main program builds

uint32_t FXBase::mainStepsFor(int viewportWidth, int viewportHeight) const
{
    // Each test here has to agree with what the passes do in the same frame. A step fixed as off
    // in the build cannot be switched on by a uniform later.
    uint32_t steps = 0;
    if (genericInertia && valueOr(shared.inertia, 1.0f) > 0.0f) {
        steps |= kStepInertia;
        const float scale = renderScaleFactor(viewportWidth, viewportHeight);
        // The same size test sets f.largeOutput in onRender, which decides whether inertiaTarget
        // is bound. Both must see the same viewport, which is why onRender reuses the one
        // frameProgram read.
        if (largeOutput(scaledSize(viewportWidth, viewportHeight, scale)))
            steps |= kStepInertiaPre;
    }
    if (studioLook && shared.studio3D && shared.studio3D->getValue() > 0.001f)
        steps |= kStepStudio;
    if (ownsMotionParams && valueOr(shared.motionMode, 0.0f) > 0.5f && valueOr(shared.motion, 1.0f) > 0.001f)
        steps |= kStepReveal;
    // Compares bits because only +0 may be replaced by the constant 0.0. A value of -0 equals zero
    // but has its sign bit set, so it keeps the step on.
    if (shared.volume3D && std::bit_cast<uint32_t>(shared.volume3D->getValue()) != 0u)
        steps |= kStepVolume;
    return steps;
}

// With a 0 x 0 viewport the scaled size is raised to 16 x 16, or 256 pixels, so kStepInertiaPre
// stays off in this text.
std::string FXBase::mainShaderBody() const
{
    // initGL runs before the plug-in viewport is stored, so the guess for
    // a large output is the one of an empty viewport: not large.
    return mainVariantPrefix(mainStepsFor(viewport.width, viewport.height), shared.volume3D != nullptr) +
           fragmentShaderBody;
}

ffglex::ShaderProgram& FXBase::mainVariant(uint32_t steps)
{
    // The last slot is the build that tests every step per pixel: the
    // fallback should a specialised build fail.
    constexpr uint32_t kEveryStepAtRunTime = kMainStepCombinations;
    ffglex::ShaderProgram& variant = mainVariants[steps];
    if (variant.isReady())
        return variant;
    if (!mainVariantFailed[steps]) {
        const std::string body = steps == kEveryStepAtRunTime
                                     ? fragmentShaderBody
                                     : mainVariantPrefix(steps, shared.volume3D != nullptr) + fragmentShaderBody;
        // The builds are drawn block by block (kMainVS); mainShader, with
        // the effect's vertex shader, stays the fallback drawn as one quad.
        if (variant.compile(kMainVS, buildFragmentShaderSource(body)))
            return variant;
        mainVariantFailed[steps] = true;
    }
    return steps == kEveryStepAtRunTime ? mainShader : mainVariant(kEveryStepAtRunTime);
}

ffglex::ShaderProgram* FXBase::stillBuild()
{
    if (!stillProgram.isReady() && !stillProgramFailed &&
        !stillProgram.compile(kMainVS, buildFragmentShaderSource(mainVariantPrefix(0, shared.volume3D != nullptr) +
                                                                 "#define FX_STILL_PICTURE 1\n" +
                                                                 fragmentShaderBody)))
        stillProgramFailed = true;
    return stillProgram.isReady() ? &stillProgram : nullptr;
}

ffglex::ShaderProgram& FXBase::frameProgram()
{
    glGetIntegerv(GL_VIEWPORT, frameViewport);
    frameViewportRead = true;
    frameSteps = mainStepsFor(frameViewport[2], frameViewport[3]);
    frameMain = &mainVariant(frameSteps);
    return *frameMain;
}

// [SECTION] The frame

FFResult FXBase::onRender(const ProcessOpenGLStruct* frame)
{
    // What frameProgram read belongs to this frame only.
    const bool viewportRead = frameViewportRead;
    frameViewportRead = false;
    ffglex::ShaderProgram* const program = frameMain;
    const uint32_t steps = program ? frameSteps : kMainStepCombinations;
    frameMain = nullptr;

    if (frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0])
        return FF_FAIL;

    FrameContext f;
    f.input = *frame->inputTextures[0];
    f.maxU = static_cast<float>(f.input.Width) / static_cast<float>(f.input.HardwareWidth);
    f.maxV = static_cast<float>(f.input.Height) / static_cast<float>(f.input.HardwareHeight);
    f.currentInput = f.input.Handle;

    const int32_t newFieldHeight = fx::fieldHeightFor(viewport.width, viewport.height, contextLimits.maxTextureSize);
    if (!ensureFieldTargets(fx::kFieldWidth, newFieldHeight))
        return FF_FAIL;

    f.maskMode = valueOr(shared.maskSource, 0.0f);
    if (shared.scope && shared.scope->getValue() < 0.5f)
        f.maskMode = 2.0f;
    f.lumaKey = valueOr(shared.lumaKey, 0.12f);

    // The host's state, read once: every pass restores these bindings and
    // the viewport without asking GL again.
    if (viewportRead)
        std::copy(std::begin(frameViewport), std::end(frameViewport), f.hostViewport);
    else
        glGetIntegerv(GL_VIEWPORT, f.hostViewport);
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    f.hostDraw = static_cast<GLuint>(draw);
    f.hostRead = static_cast<GLuint>(read);
    beginPerfFrame();
    if (fx::passTimesEnabled())
        fx::acquirePassTimeRecord(passTimes);

    f.scale = renderScaleFactor(f.hostViewport[2], f.hostViewport[3]);
    const ScaledSize scaled = scaledSize(f.hostViewport[2], f.hostViewport[3], f.scale);
    f.scaledW = scaled.width;
    f.scaledH = scaled.height;
    f.scaledHRaw = scaled.heightRaw;
    f.largeOutput = genericInertia && largeOutput(scaled);

    // Stage 0: input alpha stabilisation and motion history.
    passInterval(0);
    f.edgeSmooth = valueOr(shared.edgeSmooth, 0.8f);
    f.edgeKeep = std::pow(0.9 * static_cast<double>(f.edgeSmooth), static_cast<double>(frameDt) * 60.0);
    f.revealRequested = ownsMotionParams && valueOr(shared.motionMode, 0.0f) > 0.5f &&
                        valueOr(shared.motion, 1.0f) > 0.001f;
    f.personScope = valueOr(shared.scope, 1.0f) >= 0.5f;
    if ((f.personScope && f.edgeSmooth > 0.001f) || f.revealRequested) {
        runStabStage(f);
    } else {
        stabActive = false;
        histActive = false;
    }

    // Stage 1: mask, blurs, smoothing, motion, physics.
    passInterval(1);
    runFieldStage(f);
    restoreHostViewport(f);
    afterFieldPasses();

    // Stages 2 to 4: only for effects that switch them on.
    passInterval(2);
    if (echoCount > 0)
        runHistoryStage(f);
    passInterval(3);
    if (usesPrePass)
        runPreStage(f);
    passInterval(4);
    if (usesStatePass)
        runStateStage(f);

    // Stage 5: the main pass, routed to the host framebuffer, a reduced-size
    // shared target, or the debris target. For a large output its inertia
    // displacement is low-passed first, once at the field's size in place of
    // nine taps per output pixel: work of the main pass, timed with it, that
    // only the output's size calls for.
    passInterval(5);
    if (f.largeOutput && f.inertia > 0.0f && inertiaTarget.isPresent()) {
        runInertiaPass(f);
        restoreHostViewport(f);
    }
    runMainPass(f, program ? *program : mainShader, steps);

    if (passTimes)
        fx::reportPassTimes(*passTimes);
    endPerfFrame(f.hostViewport[2], f.hostViewport[3], f.scale);
    return FF_SUCCESS;
}

void FXBase::sendMainPassUniforms(const FrameContext& f, ffglex::ShaderProgram& program,
                                  const MainPassUniforms& pass)
{
    const GLint* u = program.locationTable(kMainPassTable, kMainPassNames);
    glUniform1i(u[kInput], kUnitInput);
    glUniform2f(u[kMaxUV], f.maxU, f.maxV);
    glUniform2f(u[kFieldTexel], 1.0f / 480.0f, 1.0f / static_cast<float>(fieldHeight));
    if (pass.routed)
        glUniform2f(u[kResolution], static_cast<float>(pass.routeW), static_cast<float>(pass.routeH));
    glUniform1i(u[kMask], kUnitMaskField);
    glUniform1f(u[kBeat], pass.beat);
    if (ownsMotionParams)
        glUniform1i(u[kMotion], kUnitMotionField);
    glUniform1i(u[kPhys], kUnitPhysField);

    // Each sampler points at its own unit every frame, bound or not: the
    // builds of the main program are separate programs, and a build first
    // drawn without a texture there would otherwise read unit 0.
    if (genericInertia) {
        glUniform1i(u[kInertia], kUnitInertiaField);
        glUniform1f(u[kInertiaPre], pass.inertiaBound ? 1.0f : 0.0f);
    }
    if (ownsMotionParams)
        glUniform1i(u[kReveal], kUnitRevealField);
    glUniform1i(u[kBlockMarks], kUnitBlockMarks);
    if (echoCount > 0)
        bindHistoryForMainPass(program);
    if (usesStatePass)
        bindStateForMainPass(program);
    if (usesPrePass)
        bindPreForPass(program);
}

void FXBase::drawMainBlocks(ffglex::ShaderProgram& program, int blocksX, int blocksY, int width, int height,
                            int pick)
{
    const GLint* u = program.locationTable(kMainPassTable, kMainPassNames);
    glUniform2i(u[kBlocks], blocksX, blocksY);
    glUniform2f(u[kBlockSize], static_cast<float>(kMainBlockSize) / static_cast<float>(width),
                static_cast<float>(kMainBlockSize) / static_cast<float>(height));
    glUniform1i(u[kBlockPick], pick);
    screenQuad.drawInstanced(blocksX * blocksY);
}

void FXBase::runMainPass(FrameContext& f, ffglex::ShaderProgram& program, uint32_t steps)
{
    const int material = static_cast<int>(std::lround(valueOr(shared.material, 0.0f)));
    const float debrisAmount = valueOr(shared.debris, 0.0f);

    Route route = Route::Direct;
    GLuint routeFramebuffer = 0;
    int routeW = 0, routeH = 0;
    if (material != 0 && debrisAmount > 0.001f && prepareDebris(f.scaledW, f.scaledH) &&
        prepareDebrisLayers(std::max(f.hostViewport[2], 1), std::max(f.hostViewport[3], 1))) {
        route = Route::Debris;
        routeFramebuffer = debrisTarget->framebufferId();
        routeW = debrisSize[0];
        routeH = debrisSize[1];
    } else if (f.scale < 0.999f) {
        if (!blitProgram.isReady() && !blitProgramFailed && !blitProgram.compile(kQuadVS, kBlitFS))
            blitProgramFailed = true;
        if (blitProgram.isReady() && fx::acquireSharedTarget(scaledTarget, f.scaledW, f.scaledH)) {
            route = Route::Scaled;
            scaledTargetW = f.scaledW;
            scaledTargetH = f.scaledH;
            routeFramebuffer = scaledTarget->framebufferId();
            routeW = f.scaledW;
            routeH = f.scaledH;
        } else {
            scaledTargetW = 0;
            scaledTargetH = 0;
        }
    }

    // When the main shader takes the inertia taps itself, the reveal runs
    // at full "Motion", or the studio look is on, the pass is drawn as
    // blocks: where the displacement is at rest over a whole block the build
    // without the step draws it, where the reveal leaves it still a build
    // that gives the input as it is, and where the studio look reads an
    // empty field a build that takes the zeros without reading them, each
    // with the same pixels. The blocks are marked before the route's target
    // is bound. Otherwise (and should a build be missing) the pass is the
    // one quad.
    const bool direct = route == Route::Direct;
    const int viewW = direct ? f.hostViewport[2] : routeW;
    const int viewH = direct ? f.hostViewport[3] : routeH;
    const int blocksX = (std::max(viewW, 1) + kMainBlockSize - 1) / kMainBlockSize;
    const int blocksY = (std::max(viewH, 1) + kMainBlockSize - 1) / kMainBlockSize;
    const bool revealBound = ownsMotionParams && histTex[histIndex].isPresent();
    ffglex::ShaderProgram* atRest = nullptr;
    ffglex::ShaderProgram* still = nullptr;
    ffglex::ShaderProgram* movingFlat = nullptr;
    ffglex::ShaderProgram* atRestFlat = nullptr;
    ffglex::ShaderProgram* movingNoRim = nullptr;
    ffglex::ShaderProgram* atRestNoRim = nullptr;
    // A build that can draw blocks: mainShader, the fallback, cannot.
    const auto blockBuild = [this](uint32_t buildSteps) {
        ffglex::ShaderProgram* build = &mainVariant(buildSteps);
        return build == &mainShader ? nullptr : build;
    };
    // The taps' reach follows the resolution the main shader is given.
    const int resolutionW = direct ? static_cast<int>(viewport.width) : routeW;
    const int resolutionH = direct ? static_cast<int>(viewport.height) : routeH;
    if (viewW > 0 && viewH > 0 && steps < kMainStepCombinations && &program == &mainVariants[steps]) {
        // The marks that would be taken, before any build for them is made.
        BlockMarks marks;
        marks.inertia = (steps & kStepInertia) && !(steps & kStepInertiaPre);
        marks.reveal = (steps & kStepReveal) && revealBound && valueOr(shared.motion, 1.0f) == 1.0f;
        // Over an empty field the rim's level line lies farther away than
        // its width and its lumps reach for every "Studio_3D" up to 1 (its
        // range); the lumps drift with the clock and the aspect ratio, whose
        // noise must stay finite for that (its octaves scale the clock by
        // about 17).
        marks.studio3D = valueOr(shared.studio3D, 0.0f);
        marks.studio = (steps & kStepStudio) && marks.studio3D <= 1.0f && std::abs(time) < 1.0e30f &&
                       resolutionW > 0 && resolutionH > 0;
        marks.aspYX = static_cast<float>(resolutionH) / static_cast<float>(std::max(resolutionW, 1));
        if (!blockMarksFit(f, viewW, viewH, marks))
            marks.inertia = marks.reveal = marks.studio = false;

        if (marks.inertia)
            atRest = blockBuild(steps & ~kStepInertia);
        if (marks.reveal)
            still = stillBuild();
        // Each kind of block the look's marks make has its build, or the
        // look is not split.
        if (marks.studio) {
            movingFlat = blockBuild(steps | kStepStudioFlat);
            movingNoRim = blockBuild(steps | kStepStudioNoRim);
            if (atRest) {
                atRestFlat = blockBuild((steps & ~kStepInertia) | kStepStudioFlat);
                atRestNoRim = blockBuild((steps & ~kStepInertia) | kStepStudioNoRim);
            }
            if (!movingFlat || !movingNoRim || (atRest && (!atRestFlat || !atRestNoRim)))
                movingFlat = movingNoRim = atRestFlat = atRestNoRim = nullptr;
        }
        marks.inertia = atRest != nullptr;
        marks.reveal = still != nullptr;
        marks.studio = movingFlat != nullptr;
        if ((marks.inertia || marks.reveal || marks.studio) &&
            runBlockMarksPass(f, viewW, viewH, blocksX, blocksY, marks)) {
            restoreHostViewport(f);
        } else {
            atRest = nullptr;
            still = nullptr;
            movingFlat = movingNoRim = atRestFlat = atRestNoRim = nullptr;
        }
    }
    const bool blocks = atRest || still || movingFlat;

    {
        // The routing target's binding ends with this scope; the host's
        // framebuffer binding comes back.
        std::optional<ScopedFramebufferBinding> routeBinding;
        if (route != Route::Direct) {
            routeBinding.emplace(routeFramebuffer, f.hostDraw, f.hostRead);
            glViewport(0, 0, routeW, routeH);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }

        // Bars: a drop of the bar phase by more than a half is a wrap.
        if (lastBarPhase - 0.5f > barPhase)
            beatCount += 1.0f;
        lastBarPhase = barPhase;

        bindTextureOnUnit(kUnitInput, f.currentInput);
        bindTextureOnUnit(kUnitMaskField, maskField[maskFieldIndex].textureId());
        if (ownsMotionParams)
            bindTextureOnUnit(kUnitMotionField, motionField[motionIndex].textureId());
        bindTextureOnUnit(kUnitPhysField, physTex[physIndex].textureId());
        const bool inertiaBound = genericInertia && f.largeOutput;
        if (inertiaBound)
            bindTextureOnUnit(kUnitInertiaField, inertiaTarget.textureId());
        if (revealBound)
            bindTextureOnUnit(kUnitRevealField, histTex[histIndex].textureId());
        if (blocks)
            bindTextureOnUnit(kUnitBlockMarks, blockMarks.textureId());

        const MainPassUniforms uniforms{route != Route::Direct, routeW, routeH, beatCount + barPhase, inertiaBound};
        ScopedProgramBinding programBinding(program.programId());
        sendMainPassUniforms(f, program, uniforms);

        beforeMainDraw();
        if (blocks) {
            drawMainBlocks(program, blocksX, blocksY, viewW, viewH, kPickMoving);
            for (const auto& [build, pick] :
                 {std::pair{atRest, kPickAtRest}, std::pair{still, kPickStill},
                  std::pair{movingFlat, kPickMovingFlat}, std::pair{atRestFlat, kPickAtRestFlat},
                  std::pair{movingNoRim, kPickMovingNoRim}, std::pair{atRestNoRim, kPickAtRestNoRim}}) {
                if (!build)
                    continue;
                glUseProgram(build->programId());
                sendDefaultUniforms(*build);
                sendParamUniforms(*build);
                sendMainPassUniforms(f, *build, uniforms);
                drawMainBlocks(*build, blocksX, blocksY, viewW, viewH, pick);
            }
        } else {
            // kMainVS draws the quad as given while "fxBlocks" is 0.
            glUniform2i(program.locationTable(kMainPassTable, kMainPassNames)[kBlocks], 0, 0);
            screenQuad.draw();
        }
        afterMainDraw();

        unbindOptionalStageUnits();
        // Only the units this frame bound: a host's textures on the others
        // stay where the host put them.
        if (blocks)
            bindTextureOnUnit(kUnitBlockMarks, 0);
        if (inertiaBound)
            bindTextureOnUnit(kUnitInertiaField, 0);
        if (revealBound)
            bindTextureOnUnit(kUnitRevealField, 0);
        if (ownsMotionParams)
            bindTextureOnUnit(kUnitMotionField, 0);
        unbindUnits({kUnitPhysField, kUnitMaskField, kUnitInput});
    }

    // Stage 6: the bilinear upscale of a reduced-size result.
    passInterval(6);
    if (route == Route::Scaled) {
        restoreHostViewport(f);
        ScopedProgramBinding programBinding(blitProgram.programId());
        ScopedTextureUnitActivation unit(0);
        Scoped2DTextureBinding texture(scaledTarget->textureId());
        static constexpr const char* kNames[] = {"src"};
        glUniform1i(blitProgram.locationTable(0, kNames)[0], 0);
        screenQuad.draw();
    }

    // Stage 7: debris simulation and the composite onto the host framebuffer.
    passInterval(7);
    if (route == Route::Debris)
        renderDebris(f);
}
