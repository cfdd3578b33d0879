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

// Whether a copy onto the bound draw framebuffer lands where and as a draw
// of the same colours would, the blending, masks and logic op aside (the
// caller knows those): no depth or stencil test, no sRGB encoding, no
// rasteriser discard, a complete single-sampled framebuffer with one draw
// buffer. A copy honours the scissor test as a draw does.
bool copyLandsAsDrawn()
{
    if (glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_FRAMEBUFFER_SRGB) ||
        glIsEnabled(GL_RASTERIZER_DISCARD))
        return false;
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return false;
    GLint samples = 1;
    GLint second = GL_BACK;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    glGetIntegerv(GL_DRAW_BUFFER1, &second);
    return samples == 0 && second == GL_NONE;
}

}  // namespace

// [SECTION] Preparation

bool FXBase::prepareDebris(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // A failed compile (of any debris program, the pieces' fallback build
    // included) is not retried every frame, and debris stays off whatever
    // the material; onClean clears the flag.
    if (debrisUnavailable)
        return false;

    const auto resolvesReady = [this] {
        return std::all_of(debrisTilePrograms.begin(), debrisTilePrograms.end(),
                           [](const ffglex::ShaderProgram& program) { return program.isReady(); });
    };
    // Each tile program at the index of its kind and picture size.
    static_assert(std::tuple_size_v<decltype(debrisTilePrograms)> == kDebrisTileBuilds);
    const auto buildResolves = [this] {
        for (size_t index = 0; index < kDebrisTileBuilds; ++index)
            if (!debrisTilePrograms[index].compile(kDebrisTileVS, debrisTileSourceAt(index)))
                return false;
        return true;
    };
    if (!debrisSimProgram.isReady() || !debrisAtlasProgram.isReady() || !debrisShadowProgram.isReady() ||
        !resolvesReady()) {
        // The pieces' program itself is built per piece shape, on first use.
        if (!debrisSimProgram.compile(kQuadVS, kDebrisSimFS) || !debrisAtlasProgram.compile(kQuadVS, kDebrisAtlasFS) ||
            !debrisShadowProgram.compile(kDebrisShadowVS.data(), kDebrisShadowFS.data()) ||
            !buildResolves()) {
            debrisSimProgram.release();
            debrisAtlasProgram.release();
            debrisShadowProgram.release();
            for (ffglex::ShaderProgram& program : debrisTilePrograms)
                program.release();
            debrisUnavailable = true;
            return false;
        }
    }

    // The pieces' program for this material (built on first use).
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

bool FXBase::prepareDebrisLayers(int width, int height)
{
    // An instance keeps its context, so the shared layers change only with
    // the size, and the framebuffer with them.
    const fx::SharedTargetEntry* first = debrisLayers[0].entry;
    if (debrisLayerFramebuffer.isPresent() && debrisCoverage.isPresent() && first->width == width &&
        first->height == height)
        return true;
    debrisLayerFramebuffer.release();
    debrisCoverage.release();
    for (int i = 0; i < 4; ++i)
        if (!fx::acquireSharedTarget(debrisLayers[static_cast<size_t>(i)], width, height, GL_RGBA16F, i))
            return false;
    return debrisLayerFramebuffer.create({debrisLayers[0]->textureId(), debrisLayers[1]->textureId(),
                                          debrisLayers[2]->textureId(), debrisLayers[3]->textureId()}) &&
           debrisCoverage.create(static_cast<GLuint>(debrisTiles(width)), static_cast<GLuint>(debrisTiles(height)),
                                 GL_RG8);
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
        program.compile(debrisPieceVertexSource(fx::kDebrisMaterials[index]),
                        debrisCompositeSource(fx::kDebrisMaterials[index])))
        return &program;
    debrisRowFailed[index] = true;
    // The build that takes the row as uniforms serves instead.
    if (!debrisRenderProgram.isReady() && !debrisRenderProgram.compile(kDebrisPieceVS.data(), kDebrisRenderFS.data()))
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

    // [SECTION] Composite onto the framebuffer the frame began with: the
    // tiles the quads of the pieces and their shadows reach marked, each
    // piece drawn as quads over where it can show into the layers (made ready
    // with the route), then the layers and the effect's picture put together
    // on the marked tiles, the picture alone on the others.
    const GLsizei viewW = std::max(f.hostViewport[2], 1);
    const GLsizei viewH = std::max(f.hostViewport[3], 1);
    const GLsizei tilesX = debrisTiles(viewW);
    const GLsizei tilesY = debrisTiles(viewH);
    const bool glows = fx::debrisRowGlows(mat);
    const bool glowsOnly = fx::debrisRowGlowsOnly(mat);
    ffglex::ShaderProgram* pieces = debrisCompositeFor(row);  // built by prepareDebris
    bool hostWritesAsIs = false;
    {
        static constexpr const char* kNames[] = {
            "fxTex",  "atlasTex", "s0Tex",    "s1Tex",   "s2Tex",    "s3Tex",     "viewSize", "lastDt",
            "aspect", "ptime",    "margin",   "mLife",   "mStretch", "mExpand",   "mTwinkle", "mAdditive",
            "mQuant", "mFlutA",   "mFlutW",   "mShape",  "layer",    "coverScale", "coverGrow"};
        // The draw buffers of the layers' clear, then of the pieces in front
        // and behind (each its layer and that layer's glow), by row: a row
        // without glow leaves the glow layers out, but for the floor shadow
        // in the alpha of the last one; a row that glows only leaves the
        // front and back layers out, to which its pieces add nothing.
        struct LayerBuffers {
            GLenum clear[4];
            GLenum front[2];
            GLenum back[2];
        };
        static constexpr LayerBuffers kPlainRow = {
            {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_NONE, GL_COLOR_ATTACHMENT3},
            {GL_COLOR_ATTACHMENT0, GL_NONE},
            {GL_COLOR_ATTACHMENT1, GL_NONE}};
        static constexpr LayerBuffers kGlowRow = {
            {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3},
            {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT2},
            {GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT3}};
        static constexpr LayerBuffers kGlowOnlyRow = {{GL_NONE, GL_NONE, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3},
                                                      {GL_NONE, GL_COLOR_ATTACHMENT2},
                                                      {GL_NONE, GL_COLOR_ATTACHMENT3}};
        const LayerBuffers& buffers = glowsOnly ? kGlowOnlyRow : glows ? kGlowRow : kPlainRow;
        // Then the shadows into the glow behind; every layer at the end.
        static constexpr GLenum kShadows[] = {GL_NONE, GL_COLOR_ATTACHMENT3};
        // The host's blending, masks and logic op come back before the
        // resolve draws onto its framebuffer.
        fx::ScopedCompositeState hostState;
        hostWritesAsIs = hostState.writesFirstBufferAsIs();
        PassScope pass(debrisCoverage.framebufferId(), f.hostDraw, f.hostRead, tilesX, tilesY, pieces->programId());

        // Both programs read the same inputs, bound once on units 0 to 5.
        pass.bind(0, fxTexture);
        pass.bind(1, debrisAtlas[next].textureId());
        for (int stage = 0; stage < 4; ++stage)
            pass.bind(static_cast<GLuint>(2 + stage), stateOf(next, stage));
        const auto sendUniforms = [&](ffglex::ShaderProgram& program) {
            const GLint* u = program.locationTable(0, kNames);
            for (int unit = 0; unit < 6; ++unit)
                glUniform1i(u[unit], unit);
            glUniform2f(u[6], static_cast<float>(viewW), static_cast<float>(viewH));
            glUniform1f(u[7], frameDt);
            glUniform1f(u[8], aspect);
            glUniform1f(u[9], debrisClock);
            // Two output pixels of slack against rounding differences
            // between the quads' reach and the shading's own tests.
            glUniform1f(u[10], 2.0f / static_cast<float>(viewH));
            // The row's values reach only the builds that take them as
            // uniforms (the shadows, the fallback build).
            const float values[] = {mat.mLife,     mat.mStretch, mat.mExpand, mat.mTwinkle,
                                    mat.mAdditive, mat.mQuant,   mat.mFlutA,  mat.mFlutW};
            for (size_t i = 0; i < std::size(values); ++i)
                glUniform1f(u[11 + i], values[i]);
            glUniform1i(u[19], mat.mShape);
            // The tiles' grid, for the draws that mark them.
            glUniform2f(u[21], static_cast<float>(viewW) / static_cast<float>(tilesX * kDebrisTileSize),
                        static_cast<float>(viewH) / static_cast<float>(tilesY * kDebrisTileSize));
            glUniform1f(u[22], debrisCoverGrow(viewH));
            return u;
        };

        // The tiles the pieces' and the shadows' quads reach: every fragment
        // sets its texel, whatever colour both programs write to their
        // output 0; red for the pieces in front, green for those behind and
        // the shadows.
        fx::ScopedCompositeState::writeAllChannels();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_SET);
        glColorMaski(0, GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
        glUseProgram(debrisShadowProgram.programId());
        const GLint shadowLayer = sendUniforms(debrisShadowProgram)[20];
        glUniform1i(shadowLayer, 2);
        screenQuad.drawInstanced(static_cast<GLsizei>(kDebrisPieces));
        glUniform1i(shadowLayer, 0);
        glUseProgram(pieces->programId());
        const GLint* u = sendUniforms(*pieces);
        glUniform1i(u[20], 2);
        screenQuad.drawInstanced(static_cast<GLsizei>(kDebrisPieces));
        glColorMaski(0, GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
        glUniform1i(u[20], 3);
        screenQuad.drawInstanced(static_cast<GLsizei>(kDebrisPieces));
        // The layers take every channel and no logic op; the host's mode
        // comes back with the rest of its state.
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_COLOR_LOGIC_OP);

        // The layers. A clear of the whole of each costs less than a draw of
        // zeros over the tiles that need one.
        glBindFramebuffer(GL_FRAMEBUFFER, debrisLayerFramebuffer.framebufferId());
        glViewport(0, 0, viewW, viewH);
        glDrawBuffers(4, buffers.clear);
        glClear(GL_COLOR_BUFFER_BIT);
        fx::ScopedLayerBlending blending;
        glDrawBuffers(2, buffers.front);
        glUniform1i(u[20], 1);
        screenQuad.drawInstanced(static_cast<GLsizei>(kDebrisPieces * kDebrisQuadsPerPiece));
        glDrawBuffers(2, buffers.back);
        glUniform1i(u[20], 0);
        screenQuad.drawInstanced(static_cast<GLsizei>(kDebrisPieces * kDebrisQuadsPerPiece));

        glUseProgram(debrisShadowProgram.programId());
        glDrawBuffers(2, kShadows);
        screenQuad.drawInstanced(static_cast<GLsizei>(kDebrisPieces));
        glDrawBuffers(4, kGlowRow.clear);
    }

    restoreHostViewport(f);
    {
        static constexpr const char* kNames[] = {"fxTex", "frontTex", "backTex", "glowFTex", "glowBTex", "viewOrigin"};
        fx::bindTextureOnUnit(0, fxTexture);
        for (int layer = 0; layer < 4; ++layer)
            fx::bindTextureOnUnit(static_cast<GLuint>(1 + layer),
                                  debrisLayers[static_cast<size_t>(layer)]->textureId());
        fx::bindTextureOnUnit(6, debrisCoverage.textureId());
        // The tiles a piece in front reaches with every layer, those only
        // what lies behind reaches with the layers behind, the rest with the
        // picture alone; for a row without glow the glow layer behind, which
        // then holds only the floor shadows, is read only in the rows of
        // tiles they may reach, and for a row that glows only the front and
        // back layers are not read. A picture of another size than the
        // output's is scaled.
        const bool scaled = debrisSize[0] != viewW || debrisSize[1] != viewH;
        // On the tiles nothing reaches the resolve gives the picture's own
        // texels. Where the host's framebuffer takes them as they are, a
        // copy of the whole picture puts them there for a fraction of what a
        // draw costs on a software renderer, and the other tiles are drawn
        // over it.
        const bool copied = !scaled && hostWritesAsIs && copyLandsAsDrawn();
        if (copied) {
            const GLint x = f.hostViewport[0];
            const GLint y = f.hostViewport[1];
            glBindFramebuffer(GL_READ_FRAMEBUFFER, debrisTarget->framebufferId());
            glBlitFramebuffer(0, 0, viewW, viewH, x, y, x + viewW, y + viewH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, f.hostRead);
        }
        static constexpr const char* kTileNames[] = {"coverTex", "tilesX", "tileSize", "viewSize", "reached", "tileRows"};
        for (const DebrisResolveDraw& draw : debrisResolveDraws(mat, tilesY, debrisShadowRows(viewH))) {
            if (draw.firstRow >= draw.endRow || (copied && draw.reached == 0))
                continue;
            ffglex::ShaderProgram& resolve = debrisTilePrograms[debrisTileIndex(draw.program, scaled)];
            const GLint* u = resolve.locationTable(0, kNames);
            glUseProgram(resolve.programId());
            for (int unit = 0; unit < 5; ++unit)
                glUniform1i(u[unit], unit);
            glUniform2f(u[5], static_cast<float>(f.hostViewport[0]), static_cast<float>(f.hostViewport[1]));
            // The tile grid, its texels on unit 6.
            const GLint* tile = resolve.locationTable(1, kTileNames);
            glUniform1i(tile[0], 6);
            glUniform1i(tile[1], tilesX);
            glUniform1f(tile[2], static_cast<float>(kDebrisTileSize));
            glUniform2f(tile[3], static_cast<float>(viewW), static_cast<float>(viewH));
            glUniform1i(tile[4], draw.reached);
            glUniform2i(tile[5], draw.firstRow, draw.endRow);
            screenQuad.drawInstanced(tilesX * draw.endRow);
        }
        glUseProgram(0);
        fx::unbindUnits({6, 4, 3, 2, 1, 0});
    }
}

// [SECTION] Release

void FXBase::releaseDebrisTargets()
{
    debrisLayerFramebuffer.release();
    debrisCoverage.release();
    for (fx::SharedTargetHandle& layer : debrisLayers)
        fx::releaseSharedTarget(layer);
    for (auto& half : debrisState)
        for (ffglex::RenderTarget& stage : half)
            stage.release();
    debrisAtlas[0].release();
    debrisAtlas[1].release();
}
