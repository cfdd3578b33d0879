// The frame pipeline: GL set-up of the framework's programs, target sizing,
// render scale, output routing and the main pass.

#include <algorithm>
#include <cmath>
#include <optional>

#include "ffglex/ScopedBindings.h"
#include "framework/FXBase.h"
#include "framework/FieldSize.h"
#include "framework/glsl/BlitGlsl.h"
#include "framework/glsl/FieldPassGlsl.h"
#include "framework/glsl/HistoryGlsl.h"
#include "framework/PassBindings.h"

using namespace fx::glsl;
using namespace fx;
using ffglex::Scoped2DTextureBinding;
using ffglex::ScopedFramebufferBinding;
using ffglex::ScopedProgramBinding;
using ffglex::ScopedTextureUnitActivation;

namespace {

enum class Route { Direct, Scaled, Debris };

}  // namespace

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
    if (!compileQuad(maskProgram, kMaskFS) || !compileQuad(blurProgram, kBlurFS))
        return FF_FAIL;
    if (ownsMotionParams && !compileQuad(motionProgram, kMotionFS))
        return FF_FAIL;
    if (usesStatePass && !stateProgram.compile(vertexShaderSource, buildFragmentShaderSource(stateShaderSource)))
        return FF_FAIL;
    if (usesPrePass && !preProgram.compile(vertexShaderSource, buildFragmentShaderSource(preShaderSource)))
        return FF_FAIL;
    if (echoCount > 0 && !compileQuad(echoCopyProgram, kEchoCopyFS))
        return FF_FAIL;
    if (!compileQuad(physProgram, kPhysFS) || !compileQuad(stabProgram, kStabFS) ||
        !compileQuad(fieldSmoothProgram, kFieldSmoothFS))
        return FF_FAIL;
    if (genericInertia && !compileQuad(inertiaProgram, kInertiaFS))
        return FF_FAIL;
    return FF_SUCCESS;
}

// [SECTION] Sizes

bool FXBase::ensureFieldTargets(int width, int height)
{
    const auto recreate = [&](ffglex::RenderTarget& target) {
        target.release();
        return target.create(static_cast<GLuint>(width), static_cast<GLuint>(height), GL_RGBA16F);
    };

    GLint entryViewport[4];
    glGetIntegerv(GL_VIEWPORT, entryViewport);
    const auto restoreViewport = [&] {
        glViewport(entryViewport[0], entryViewport[1], entryViewport[2], entryViewport[3]);
    };

    const bool sizeMatches = width == fieldWidth && height == fieldHeight;
    if (!sizeMatches || !maskRaw.isPresent() || !blurTemp.isPresent()) {
        if (!recreate(maskRaw) || !recreate(blurTemp) || !recreate(maskField[0]) || !recreate(maskField[1]))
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
        const bool created = recreate(motionField[0]) && recreate(motionField[1]);
        if (created) {
            clearTarget(motionField[0]);
            clearTarget(motionField[1]);
        }
        restoreViewport();
        if (!created)
            return false;
        motionWarmup = 2;
    }
    if (!physicsTargetsPresent()) {
        for (int i = 0; i < 2; ++i) {
            bool created = recreate(physTex[i]) && recreate(physVTex[i]);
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
    return motionField[0].isPresent() && motionField[1].isPresent();
}

bool FXBase::physicsTargetsPresent() const
{
    return physTex[0].isPresent() && physTex[1].isPresent() && physVTex[0].isPresent() && physVTex[1].isPresent() &&
           (!genericInertia || inertiaTarget.isPresent());
}

float FXBase::renderScaleFactor(int viewportWidth, int viewportHeight) const
{
    const auto scale = findParam("Render_Scale");
    const int choice = scale ? static_cast<int>(std::lround(scale->getValue())) : 0;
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
        const double f = std::sqrt(8294400.0 / pixels);
        return f < 0.92 ? static_cast<float>(f) : 1.0f;
    }
    }
}

void FXBase::restoreHostViewport(const FrameContext& f) const
{
    glViewport(f.hostViewport[0], f.hostViewport[1], f.hostViewport[2], f.hostViewport[3]);
}

// [SECTION] The frame

FFResult FXBase::onRender(const ProcessOpenGLStruct* frame)
{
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

    f.maskMode = paramValue("Mask_Source", 0.0f);
    if (const auto scope = findParam("Scope"); scope && scope->getValue() < 0.5f)
        f.maskMode = 2.0f;
    f.lumaKey = paramValue("Luma_Key", 0.12f);

    glGetIntegerv(GL_VIEWPORT, f.hostViewport);
    beginPerfFrame();

    f.scale = renderScaleFactor(f.hostViewport[2], f.hostViewport[3]);
    f.scaledW = std::max(16, static_cast<int>(std::round(static_cast<float>(f.hostViewport[2]) * f.scale)));
    f.scaledHRaw = static_cast<int>(std::round(static_cast<float>(f.hostViewport[3]) * f.scale));
    f.scaledH = std::max(16, f.scaledHRaw);
    f.largeOutput = genericInertia && static_cast<double>(f.scaledW) * static_cast<double>(f.scaledH) > 4000000.0;

    // Stage 0: input alpha stabilisation and motion history.
    if (fx::passTimesEnabled())
        fx::beginPassInterval(0);
    f.edgeSmooth = paramValue("Edge_Smooth", 0.8f);
    f.edgeKeep = std::pow(0.9 * static_cast<double>(f.edgeSmooth), static_cast<double>(frameDt) * 60.0);
    f.revealRequested =
        ownsMotionParams && paramValue("Motion_Mode", 0.0f) > 0.5f && paramValue("Motion", 1.0f) > 0.001f;
    f.personScope = paramValue("Scope", 1.0f) >= 0.5f;
    if ((f.personScope && f.edgeSmooth > 0.001f) || f.revealRequested) {
        runStabStage(f);
    } else {
        stabActive = false;
        histActive = false;
    }

    // Stage 1: mask, blurs, smoothing, motion, physics, inertia low-pass.
    if (fx::passTimesEnabled())
        fx::beginPassInterval(1);
    runFieldStage(f);
    restoreHostViewport(f);
    afterFieldPasses();

    // Stages 2 to 4: only for effects that switch them on.
    if (fx::passTimesEnabled())
        fx::beginPassInterval(2);
    if (echoCount > 0)
        runHistoryStage(f);
    if (fx::passTimesEnabled())
        fx::beginPassInterval(3);
    if (usesPrePass)
        runPreStage(f);
    if (fx::passTimesEnabled())
        fx::beginPassInterval(4);
    if (usesStatePass)
        runStateStage(f);

    // Stage 5: the main pass, routed to the host framebuffer, a reduced-size
    // shared target, or the debris target.
    if (fx::passTimesEnabled())
        fx::beginPassInterval(5);
    runMainPass(f);

    if (fx::passTimesEnabled())
        fx::reportPassTimes();
    endPerfFrame(f.hostViewport[2], f.hostViewport[3], f.scale);
    return FF_SUCCESS;
}

void FXBase::runMainPass(FrameContext& f)
{
    const int material = static_cast<int>(std::lround(paramValue("Material", 0.0f)));
    const float debrisAmount = paramValue("Debris", 0.0f);

    Route route = Route::Direct;
    GLuint routeFramebuffer = 0;
    int routeW = 0, routeH = 0;
    if (material != 0 && debrisAmount > 0.001f && prepareDebris(f.scaledW, f.scaledH)) {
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

    {
        // The routing target's binding ends with this scope; the host's
        // framebuffer binding comes back.
        std::optional<ScopedFramebufferBinding> routeBinding;
        if (route != Route::Direct) {
            routeBinding.emplace(routeFramebuffer);
            glViewport(0, 0, routeW, routeH);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }

        ffglex::ShaderProgram& program = mainShader;
        ScopedProgramBinding programBinding(program.programId());
        bindTextureOnUnit(kUnitInput, f.currentInput);
        program.setUniformInt("inputTexture", kUnitInput);
        program.setUniform("maxUV", f.maxU, f.maxV);
        program.setUniform("fieldTexel", 1.0f / 480.0f, 1.0f / static_cast<float>(fieldHeight));
        if (route != Route::Direct)
            program.setUniform("resolution", static_cast<float>(routeW), static_cast<float>(routeH));

        bindTextureOnUnit(kUnitMaskField, maskField[maskFieldIndex].textureId());
        program.setUniformInt("maskField", kUnitMaskField);

        // Bars: a drop of the bar phase by more than a half is a wrap.
        if (lastBarPhase - 0.5f > barPhase)
            beatCount += 1.0f;
        program.setUniform("beatClock", beatCount + barPhase);
        lastBarPhase = barPhase;

        if (ownsMotionParams) {
            bindTextureOnUnit(kUnitMotionField, motionField[motionIndex].textureId());
            program.setUniformInt("motionField", kUnitMotionField);
        }
        bindTextureOnUnit(kUnitPhysField, physTex[physIndex].textureId());
        program.setUniformInt("physField", kUnitPhysField);

        const bool inertiaBound = genericInertia && f.largeOutput;
        if (genericInertia) {
            if (inertiaBound) {
                bindTextureOnUnit(kUnitInertiaField, inertiaTarget.textureId());
                program.setUniformInt("inertiaField", kUnitInertiaField);
                program.setUniform("fxInertiaPre", 1.0f);
            } else {
                program.setUniform("fxInertiaPre", 0.0f);
            }
        }
        const bool revealBound = ownsMotionParams && histTex[histIndex].isPresent();
        if (revealBound) {
            bindTextureOnUnit(kUnitRevealField, histTex[histIndex].textureId());
            program.setUniformInt("revealField", kUnitRevealField);
        }
        if (echoCount > 0)
            bindHistoryForMainPass(program);
        if (usesStatePass)
            bindStateForMainPass(program);
        if (usesPrePass)
            bindPreForPass(program);

        beforeMainDraw();
        screenQuad.draw();
        afterMainDraw();

        unbindOptionalStageUnits();
        unbindUnits({kUnitPhysField, kUnitRevealField, kUnitInertiaField, kUnitMotionField, kUnitMaskField,
                     kUnitInput});
    }

    // Stage 6: the bilinear upscale of a reduced-size result.
    if (fx::passTimesEnabled())
        fx::beginPassInterval(6);
    if (route == Route::Scaled) {
        restoreHostViewport(f);
        ScopedProgramBinding programBinding(blitProgram.programId());
        ScopedTextureUnitActivation unit(0);
        Scoped2DTextureBinding texture(scaledTarget->textureId());
        blitProgram.setUniformInt("src", 0);
        screenQuad.draw();
    }

    // Stage 7: debris simulation and the composite onto the host framebuffer.
    if (fx::passTimesEnabled())
        fx::beginPassInterval(7);
    if (route == Route::Debris)
        renderDebris(f);
}
