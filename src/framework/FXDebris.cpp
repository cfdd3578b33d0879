// Debris particles: up to 96 pieces that break off the subject's outline
// where it moves fast, fly with the physics of one of ten materials and are
// composited over (or behind) the effect's output.
//
// The piece state lives in two halves of four 96 x 1 RGBA32F targets; every
// pass reads the current half and the simulation writes the other one, so
// the four simulation passes see identical inputs. The atlas of piece
// pictures is ping-ponged with the same index.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "ffglex/ScopedBindings.h"
#include "framework/DebrisMaterials.h"
#include "framework/FXBase.h"
#include "framework/PassBindings.h"
#include "framework/glsl/DebrisGlsl.h"
#include "framework/glsl/FieldPassGlsl.h"

using namespace fx::glsl;
using fx::clearTarget;
using fx::ScopedUnitInputs;

namespace {

constexpr GLuint kDebrisPieces = 96;
constexpr GLuint kAtlasWidth = 384;   // 12 cells of 32 pixels
constexpr GLuint kAtlasHeight = 256;  // 8 cells of 32 pixels

}  // namespace

// [SECTION] Preparation

bool FXBase::prepareDebris(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;

    if (!debrisSimProgram.isReady() || !debrisRenderProgram.isReady() || !debrisAtlasProgram.isReady()) {
        // A failed compile is not retried every frame; onClean clears the flag.
        if (debrisUnavailable)
            return false;
        if (!debrisSimProgram.compile(kQuadVS, kDebrisSimFS) ||
            !debrisRenderProgram.compile(kQuadVS, kDebrisRenderFS) ||
            !debrisAtlasProgram.compile(kQuadVS, kDebrisAtlasFS)) {
            debrisSimProgram.release();
            debrisRenderProgram.release();
            debrisAtlasProgram.release();
            debrisUnavailable = true;
            return false;
        }
    }

    if (!fx::acquireSharedTarget(debrisTarget, width, height))
        return false;

    const auto statePresent = [this] {
        for (const auto& half : debrisState)
            for (const ffglex::RenderTarget& stage : half)
                if (!stage.isPresent())
                    return false;
        return debrisAtlas[0].isPresent() && debrisAtlas[1].isPresent();
    };

    if (!statePresent()) {
        // Start from nothing: a target that survived an earlier partial
        // failure would refuse to be created again.
        releaseDebrisTargets();
        for (int h = 0; h < 2; ++h) {
            for (ffglex::RenderTarget& stage : debrisState[h])
                if (!stage.create(kDebrisPieces, 1, GL_RGBA32F)) {
                    releaseDebrisTargets();
                    return false;
                }
            if (!debrisAtlas[h].create(kAtlasWidth, kAtlasHeight, GL_RGBA8)) {
                releaseDebrisTargets();
                return false;
            }
        }
        // All pieces start dead and every atlas cell empty.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        for (int h = 0; h < 2; ++h) {
            for (const ffglex::RenderTarget& stage : debrisState[h])
                clearTarget(stage);
            clearTarget(debrisAtlas[h]);
        }
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }

    // The state does not depend on the output size, so a new size keeps it.
    debrisSize = {width, height};
    return true;
}

// [SECTION] The frame's debris step

void FXBase::renderDebris(const FrameContext& f)
{
    const float aspect = debrisSize[1] > 0 ? static_cast<float>(debrisSize[0]) / static_cast<float>(debrisSize[1])
                                           : 1.7778f;
    const float inertia = paramValue("Inertia", 1.0f);

    debrisClock = std::fmod(debrisClock + frameDt, 4096.0f);
    // Counted without signed overflow; the seed only needs the count mod 9973.
    debrisFrameCount = static_cast<int32_t>(static_cast<uint32_t>(debrisFrameCount) + 1u);
    const float seed = static_cast<float>(static_cast<uint32_t>(debrisFrameCount) % 9973u) * 0.61803f + 1.0f;

    const int materialIndex = static_cast<int>(std::lround(paramValue("Material", 0.0f)));
    const fx::DebrisMaterial& mat = fx::kDebrisMaterials[fx::debrisMaterialRow(materialIndex, defaultMaterial)];

    const int current = debrisCurrent;
    const int next = 1 - current;
    const GLuint fxTexture = debrisTarget->textureId();
    const GLuint maskTexture = maskField[maskFieldIndex].textureId();
    // Without framework motion parameters the mask field stands in, so the
    // sampler is never left without a texture.
    const GLuint motionTexture = ownsMotionParams ? motionField[motionIndex].textureId() : maskTexture;

    // [SECTION] Simulation: four passes, one per stage of the new half.
    {
        ffglex::ScopedProgramBinding programBinding(debrisSimProgram.programId());
        ffglex::ShaderProgram& p = debrisSimProgram;
        ScopedUnitInputs inputs(p, {{0, "fxTex", fxTexture},
                                    {1, "s0Tex", debrisState[current][0].textureId()},
                                    {2, "s1Tex", debrisState[current][1].textureId()},
                                    {3, "s2Tex", debrisState[current][2].textureId()},
                                    {7, "s3Tex", debrisState[current][3].textureId()},
                                    {4, "physTex", physTex[physIndex].textureId()},
                                    {5, "fieldTex", maskTexture},
                                    {6, "motionTex", motionTexture}});
        p.setUniform("useMotion", ownsMotionParams ? 1.0f : 0.0f);
        p.setUniform("dt", frameDt);
        p.setUniform("amount", paramValue("Debris", 0.0f));
        p.setUniform("inertia", inertia);
        p.setUniform("seed", seed);
        p.setUniform("aspect", aspect);
        p.setUniform("mCollide", paramValue("Collide", 1.0f) * mat.collide);
        p.setUniform("mFloor", paramValue("Ground", 1.0f));
        p.setUniform("mG", mat.mG);
        p.setUniform("mTau", mat.mTau);
        p.setUniform("mInherit", mat.mInherit);
        p.setUniform("mPop", mat.mPop);
        p.setUniform("mSpin", mat.mSpin);
        p.setUniform("mLife", mat.mLife);
        p.setUniform("mSizeMin", mat.mSizeMin);
        p.setUniform("mSizeMax", mat.mSizeMax);
        p.setUniform("mSpawn", mat.mSpawn);
        p.setUniform("mDrip", mat.mDrip);
        p.setUniform("mTurb", mat.mTurb);
        p.setUniform("mSizeBy", mat.mSizeBy);
        p.setUniform("mRest", mat.mRest);
        p.setUniform("mFric", mat.mFric);
        for (int stage = 0; stage < 4; ++stage) {
            const ffglex::RenderTarget& target = debrisState[next][stage];
            ffglex::ScopedFramebufferBinding framebuffer(target.framebufferId());
            glViewport(0, 0, static_cast<GLsizei>(kDebrisPieces), 1);
            p.setUniform("stage", static_cast<float>(stage));
            screenQuad.draw();
        }
    }

    // [SECTION] Atlas capture of the pieces born this frame.
    {
        ffglex::ScopedProgramBinding programBinding(debrisAtlasProgram.programId());
        ffglex::ShaderProgram& p = debrisAtlasProgram;
        ScopedUnitInputs inputs(p, {{0, "fxTex", fxTexture},
                                    {1, "prevAtlas", debrisAtlas[current].textureId()},
                                    {2, "s0Tex", debrisState[next][0].textureId()},
                                    {3, "s2Tex", debrisState[next][2].textureId()}});
        p.setUniform("aspect", aspect);
        ffglex::ScopedFramebufferBinding framebuffer(debrisAtlas[next].framebufferId());
        glViewport(0, 0, static_cast<GLsizei>(kAtlasWidth), static_cast<GLsizei>(kAtlasHeight));
        screenQuad.draw();
    }

    debrisCurrent = next;

    // [SECTION] Composite onto the framebuffer the frame began with.
    restoreHostViewport(f);
    {
        ffglex::ScopedProgramBinding programBinding(debrisRenderProgram.programId());
        ffglex::ShaderProgram& p = debrisRenderProgram;
        ScopedUnitInputs inputs(p, {{0, "fxTex", fxTexture},
                                    {1, "atlasTex", debrisAtlas[next].textureId()},
                                    {2, "s0Tex", debrisState[next][0].textureId()},
                                    {3, "s1Tex", debrisState[next][1].textureId()},
                                    {4, "s2Tex", debrisState[next][2].textureId()},
                                    {5, "s3Tex", debrisState[next][3].textureId()}});
        p.setUniform("lastDt", frameDt);
        p.setUniform("aspect", aspect);
        p.setUniform("ptime", debrisClock);
        p.setUniform("mLife", mat.mLife);
        p.setUniform("mStretch", mat.mStretch);
        p.setUniform("mExpand", mat.mExpand);
        p.setUniform("mTwinkle", mat.mTwinkle);
        p.setUniform("mAdditive", mat.mAdditive);
        p.setUniform("mQuant", mat.mQuant);
        p.setUniform("mFlutA", mat.mFlutA);
        p.setUniform("mFlutW", mat.mFlutW);
        p.setUniformInt("mShape", mat.mShape);
        screenQuad.draw();
    }
}

// [SECTION] Release

void FXBase::releaseDebrisTargets()
{
    for (auto& half : debrisState)
        for (ffglex::RenderTarget& stage : half)
            stage.release();
    debrisAtlas[0].release();
    debrisAtlas[1].release();
}
