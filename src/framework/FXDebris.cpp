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
#include <string>

#include "ffglex/ScopedBindings.h"
#include "framework/DebrisMaterials.h"
#include "framework/FXBase.h"
#include "framework/PassBindings.h"
#include "framework/glsl/DebrisGlsl.h"
#include "framework/glsl/FieldPassGlsl.h"

using namespace fx::glsl;
using fx::clearTarget;
using fx::PassScope;

namespace {

constexpr GLuint kDebrisPieces = 96;
constexpr GLuint kAtlasWidth = 384;   // 12 cells of 32 pixels
constexpr GLuint kAtlasHeight = 256;  // 8 cells of 32 pixels
constexpr int kTilePixels = 16;       // the composite's tiles, as kDebrisTilesFS

int tileCount(int pixels)
{
    return (pixels + kTilePixels - 1) / kTilePixels;
}

}  // namespace

// [SECTION] Preparation

bool FXBase::prepareDebris(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;

    if (!debrisSimProgram.isReady() || !debrisTileProgram.isReady() || !debrisAtlasProgram.isReady() ||
        !debrisBaseProgram.isReady()) {
        // A failed compile is not retried every frame; onClean clears the flag.
        if (debrisUnavailable)
            return false;
        // The composite itself is built per piece shape, on first use.
        if (!debrisSimProgram.compile(kQuadVS, kDebrisSimFS) || !debrisTileProgram.compile(kQuadVS, kDebrisTilesFS) ||
            !debrisAtlasProgram.compile(kQuadVS, kDebrisAtlasFS) || !debrisBaseProgram.compile(kQuadVS, kDebrisBaseFS)) {
            debrisSimProgram.release();
            debrisTileProgram.release();
            debrisAtlasProgram.release();
            debrisBaseProgram.release();
            debrisUnavailable = true;
            return false;
        }
    }

    // The composite for this material (built on first use).
    if (!debrisCompositeFor(debrisMaterialRow())) {
        debrisUnavailable = true;
        return false;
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

bool FXBase::prepareDebrisTiles(int width, int height)
{
    const GLuint w = static_cast<GLuint>(tileCount(std::max(width, 1)));
    const GLuint h = static_cast<GLuint>(tileCount(std::max(height, 1)));
    if (debrisTiles.isPresent() && debrisTiles.getWidth() == w && debrisTiles.getHeight() == h)
        return true;
    debrisTiles.release();
    return debrisTiles.create(w, h, GL_RGBA32F);
}

int FXBase::debrisMaterialRow() const
{
    const int materialIndex = static_cast<int>(std::lround(valueOr(shared.material, 0.0f)));
    return fx::debrisMaterialRow(materialIndex, defaultMaterial);
}

ffglex::ShaderProgram* FXBase::debrisCompositeFor(int row)
{
    const size_t index = static_cast<size_t>(row);
    ffglex::ShaderProgram& program = debrisRowPrograms[index];
    if (program.isReady())
        return &program;
    if (!debrisRowFailed[index] &&
        program.compile(kDebrisTileQuadVS, debrisCompositeSource(fx::kDebrisMaterials[index])))
        return &program;
    debrisRowFailed[index] = true;
    // The build that takes the row as uniforms serves instead.
    if (!debrisRenderProgram.isReady() && !debrisRenderProgram.compile(kDebrisTileQuadVS, kDebrisRenderFS))
        return nullptr;
    return &debrisRenderProgram;
}

void FXBase::renderDebris(const FrameContext& f)
{
    const float aspect = debrisSize[1] > 0 ? static_cast<float>(debrisSize[0]) / static_cast<float>(debrisSize[1])
                                           : 1.7778f;
    const float inertia = f.inertia;  // finite: the field stage made sure

    debrisClock = std::fmod(debrisClock + frameDt, 4096.0f);
    // Counted without signed overflow; the seed only needs the count mod 9973.
    debrisFrameCount = static_cast<int32_t>(static_cast<uint32_t>(debrisFrameCount) + 1u);
    const float seed = static_cast<float>(static_cast<uint32_t>(debrisFrameCount) % 9973u) * 0.61803f + 1.0f;

    const int row = debrisMaterialRow();
    const fx::DebrisMaterial& mat = fx::kDebrisMaterials[static_cast<size_t>(row)];

    const int current = debrisCurrent;
    const int next = 1 - current;
    const GLuint fxTexture = debrisTarget->textureId();
    const GLuint maskTexture = maskField[maskFieldIndex].textureId();
    // Without framework motion parameters the mask field stands in, so the
    // sampler is never left without a texture.
    const GLuint motionTexture = ownsMotionParams ? motionField[motionIndex].textureId() : maskTexture;
    const auto stateOf = [this](int half, int stage) { return debrisState[half][stage].textureId(); };

    // [SECTION] Simulation: four passes, one per stage of the new half.
    {
        static constexpr const char* kNames[] = {
            "fxTex",  "s0Tex",    "s1Tex", "s2Tex",   "s3Tex", "physTex",   "fieldTex", "motionTex", "useMotion",
            "dt",     "amount",   "inertia", "seed",  "aspect", "mCollide", "mFloor",   "mG",        "mTau",
            "mInherit", "mPop",   "mSpin", "mLife",   "mSizeMin", "mSizeMax", "mSpawn", "mDrip",     "mTurb",
            "mSizeBy", "mRest",   "mFric", "stage"};
        const GLint* u = debrisSimProgram.locationTable(0, kNames);
        for (int stage = 0; stage < 4; ++stage) {
            PassScope pass(debrisState[next][stage].framebufferId(), f.hostDraw, f.hostRead,
                           static_cast<GLsizei>(kDebrisPieces), 1, debrisSimProgram.programId());
            pass.input(u[0], 0, fxTexture);
            pass.input(u[1], 1, stateOf(current, 0));
            pass.input(u[2], 2, stateOf(current, 1));
            pass.input(u[3], 3, stateOf(current, 2));
            pass.input(u[4], 7, stateOf(current, 3));
            pass.input(u[5], 4, physTex[physIndex].textureId());
            pass.input(u[6], 5, maskTexture);
            pass.input(u[7], 6, motionTexture);
            const float values[] = {ownsMotionParams ? 1.0f : 0.0f,
                                    frameDt,
                                    valueOr(shared.debris, 0.0f),
                                    inertia,
                                    seed,
                                    aspect,
                                    valueOr(shared.collide, 1.0f) * mat.collide,
                                    valueOr(shared.ground, 1.0f),
                                    mat.mG,
                                    mat.mTau,
                                    mat.mInherit,
                                    mat.mPop,
                                    mat.mSpin,
                                    mat.mLife,
                                    mat.mSizeMin,
                                    mat.mSizeMax,
                                    mat.mSpawn,
                                    mat.mDrip,
                                    mat.mTurb,
                                    mat.mSizeBy,
                                    mat.mRest,
                                    mat.mFric,
                                    static_cast<float>(stage)};
            for (size_t i = 0; i < std::size(values); ++i)
                glUniform1f(u[8 + i], values[i]);
            screenQuad.draw();
        }
    }

    // [SECTION] Atlas capture of the pieces born this frame.
    {
        static constexpr const char* kNames[] = {"fxTex", "prevAtlas", "s0Tex", "s2Tex", "aspect"};
        const GLint* u = debrisAtlasProgram.locationTable(0, kNames);
        PassScope pass(debrisAtlas[next].framebufferId(), f.hostDraw, f.hostRead, static_cast<GLsizei>(kAtlasWidth),
                       static_cast<GLsizei>(kAtlasHeight), debrisAtlasProgram.programId());
        pass.input(u[0], 0, fxTexture);
        pass.input(u[1], 1, debrisAtlas[current].textureId());
        pass.input(u[2], 2, stateOf(next, 0));
        pass.input(u[3], 3, stateOf(next, 2));
        glUniform1f(u[4], aspect);
        screenQuad.draw();
    }

    debrisCurrent = next;

    // [SECTION] Which pieces may touch each tile of the output.
    {
        static constexpr const char* kNames[] = {"s0Tex",  "s1Tex",   "s2Tex",  "s3Tex",  "lastDt",
                                                 "aspect", "mStretch", "mExpand", "mFlutA", "viewSize",
                                                 "margin", "mFlutW",  "mQuant", "mShape"};
        const GLint* u = debrisTileProgram.locationTable(0, kNames);
        PassScope pass(debrisTiles.framebufferId(), f.hostDraw, f.hostRead,
                       static_cast<GLsizei>(debrisTiles.getWidth()), static_cast<GLsizei>(debrisTiles.getHeight()),
                       debrisTileProgram.programId());
        for (int stage = 0; stage < 4; ++stage)
            pass.input(u[stage], static_cast<GLuint>(stage), stateOf(next, stage));
        glUniform1f(u[4], frameDt);
        glUniform1f(u[5], aspect);
        glUniform1f(u[6], mat.mStretch);
        glUniform1f(u[7], mat.mExpand);
        glUniform1f(u[8], mat.mFlutA);
        const float viewW = static_cast<float>(std::max(f.hostViewport[2], 1));
        const float viewH = static_cast<float>(std::max(f.hostViewport[3], 1));
        glUniform2f(u[9], viewW, viewH);
        // Two output pixels of slack against rounding differences between the
        // tile test and the composite's own.
        glUniform1f(u[10], 2.0f / viewH);
        glUniform1f(u[11], mat.mFlutW);
        glUniform1f(u[12], mat.mQuant);
        glUniform1i(u[13], mat.mShape);
        screenQuad.draw();
    }

    // [SECTION] Composite onto the framebuffer the frame began with: the
    // effect's picture everywhere, then the tiles that list pieces.
    restoreHostViewport(f);
    {
        static constexpr const char* kNames[] = {"fxTex"};
        const GLint* u = debrisBaseProgram.locationTable(0, kNames);
        ffglex::ScopedProgramBinding programBinding(debrisBaseProgram.programId());
        fx::bindTextureOnUnit(0, fxTexture);
        glUniform1i(u[0], 0);
        screenQuad.draw();
        fx::unbindUnits({0});
    }
    ffglex::ShaderProgram* composite = debrisCompositeFor(row);  // built by prepareDebris
    {
        static constexpr const char* kNames[] = {"fxTex",    "atlasTex", "s0Tex",    "s1Tex",     "s2Tex",  "s3Tex",
                                                 "tileTex",  "viewOrigin", "viewSize", "lastDt",  "aspect", "ptime",
                                                 "mLife",    "mStretch", "mExpand",  "mTwinkle",  "mAdditive",
                                                 "mQuant",   "mFlutA",   "mFlutW",   "mShape"};
        const GLint* u = composite->locationTable(0, kNames);
        ffglex::ScopedProgramBinding programBinding(composite->programId());
        fx::bindTextureOnUnit(0, fxTexture);
        glUniform1i(u[0], 0);
        fx::bindTextureOnUnit(1, debrisAtlas[next].textureId());
        glUniform1i(u[1], 1);
        for (int stage = 0; stage < 4; ++stage) {
            fx::bindTextureOnUnit(static_cast<GLuint>(2 + stage), stateOf(next, stage));
            glUniform1i(u[2 + stage], 2 + stage);
        }
        fx::bindTextureOnUnit(6, debrisTiles.textureId());
        glUniform1i(u[6], 6);
        glUniform2f(u[7], static_cast<float>(f.hostViewport[0]), static_cast<float>(f.hostViewport[1]));
        glUniform2f(u[8], static_cast<float>(std::max(f.hostViewport[2], 1)),
                    static_cast<float>(std::max(f.hostViewport[3], 1)));
        glUniform1f(u[9], frameDt);
        glUniform1f(u[10], aspect);
        glUniform1f(u[11], debrisClock);
        glUniform1f(u[12], mat.mLife);
        glUniform1f(u[13], mat.mStretch);
        glUniform1f(u[14], mat.mExpand);
        glUniform1f(u[15], mat.mTwinkle);
        glUniform1f(u[16], mat.mAdditive);
        glUniform1f(u[17], mat.mQuant);
        glUniform1f(u[18], mat.mFlutA);
        glUniform1f(u[19], mat.mFlutW);
        glUniform1i(u[20], mat.mShape);  // the row's values reach only the build that takes them as uniforms
        screenQuad.drawInstanced(static_cast<GLsizei>(debrisTiles.getWidth() * debrisTiles.getHeight()));
        fx::unbindUnits({6, 5, 4, 3, 2, 1, 0});
    }
}

// [SECTION] Release

void FXBase::releaseDebrisTargets()
{
    debrisTiles.release();
    for (auto& half : debrisState)
        for (ffglex::RenderTarget& stage : half)
            stage.release();
    debrisAtlas[0].release();
    debrisAtlas[1].release();
}
