#pragma once
// The framework class every effect of the family derives from: the shared
// parameters, the assembly of the effect's main shader around the shared
// shader library, and the render pipeline that runs every frame.
//
// Index:
// [SECTION] Effect-facing interface
// [SECTION] Configuration (FXConfigure.cpp)
// [SECTION] Pipeline (FXPipeline.cpp)
// [SECTION] Stabilisation and field passes (FXFieldPasses.cpp)
// [SECTION] History, pre-pass and state stages (FXOptionalStages.cpp)
// [SECTION] Debris (FXDebris.cpp)
// [SECTION] Performance instrumentation (FXPerformance.cpp)

#include <array>
#include <cstdint>
#include <string>

#include "ffglex/MultiTargetFramebuffer.h"
#include "ffglex/RenderTarget.h"
#include "ffglex/ScopedBindings.h"
#include "ffglex/ShaderProgram.h"
#include "ffglqs/Plugin.h"
#include "framework/DebrisMaterials.h"
#include "framework/MainVariants.h"
#include "framework/PassTimes.h"
#include "framework/SharedTargets.h"

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // [SECTION] Effect-facing interface

    FFResult onInit() override;
    FFResult onRender(const ProcessOpenGLStruct* frame) override;
    void onClean() override;
    // The main shader as the build specialised for the framework steps that
    // are on (see MainVariants.h); initGL compiles the one of the starting
    // parameters, frames pick theirs.
    std::string mainShaderBody() const override;
    ffglex::ShaderProgram& frameProgram() override;

    // Hooks an effect may override; the pipeline calls them at fixed points.
    virtual void beforeMainDraw() {}
    virtual void afterMainDraw() {}
    virtual void afterFieldPasses() {}

    // Switches an effect sets in its constructor, before configure().
    void EnablePre() { usesPrePass = true; }
    void EnableState() { usesStatePass = true; }
    void EnableHistory(int32_t count) { echoCount = count < 0 ? 0 : count > 4 ? 4 : count; }

    // Creates or re-creates the field targets (width is always 480).
    bool ensureFieldTargets(int width, int height);
    // The internal render resolution relative to the host viewport, in (0, 1].
    float renderScaleFactor(int viewportWidth, int viewportHeight) const;

    bool getOwnsMotionParams() const { return ownsMotionParams; }
    bool getGenericInertia() const { return genericInertia; }
    int32_t getDefaultMaterial() const { return defaultMaterial; }
    const std::string& getPreShaderSource() const { return preShaderSource; }
    const std::string& getStateShaderSource() const { return stateShaderSource; }

protected:
    // Called once, at the end of the effect's constructor, after the effect
    // declared its own parameters: adds the shared parameters, gives every
    // parameter its display name and assembles the main shader text.
    void configure(const char* effectShaderText, bool make3D, int32_t defaultMaterial, int32_t maskPreset);

    // Value of a parameter by exact name, or `fallback` when the effect has
    // no such parameter.
    float paramValue(const char* name, float fallback) const;

    // The parameters the framework reads every frame, found by name once at
    // the end of configure (null for one the effect does not have).
    struct SharedParams {
        ffglqs::Param* motionMode = nullptr;
        ffglqs::Param* motion = nullptr;
        ffglqs::Param* motionSens = nullptr;
        ffglqs::Param* motionDecay = nullptr;
        ffglqs::Param* studio3D = nullptr;
        ffglqs::Param* debris = nullptr;
        ffglqs::Param* collide = nullptr;
        ffglqs::Param* ground = nullptr;
        ffglqs::Param* material = nullptr;
        ffglqs::Param* edgeSmooth = nullptr;
        ffglqs::Param* inertia = nullptr;
        ffglqs::Param* scope = nullptr;
        ffglqs::Param* maskSource = nullptr;
        ffglqs::Param* lumaKey = nullptr;
        ffglqs::Param* renderScale = nullptr;
        ffglqs::Param* volume3D = nullptr;  // the effect's, by the family's convention
    };
    SharedParams shared;
    static float valueOr(const ffglqs::Param* param, float fallback) { return param ? param->getValue() : fallback; }

    // [SECTION] Configuration
    int32_t defaultMaterial = 0;
    bool studioLook = false;  // configure's make3D
    bool ownsMotionParams = false;
    bool genericInertia = false;
    bool usesPrePass = false;
    bool usesStatePass = false;
    std::string preShaderSource;
    std::string stateShaderSource;

    // What one frame hands from stage to stage.
    struct FrameContext {
        GLuint hostDraw = 0, hostRead = 0;  // framebuffer bindings at the start
        FFGLTextureStruct input{};
        float maxU = 1.0f, maxV = 1.0f;
        GLuint currentInput = 0;  // the input, or the newest stabilised texture
        GLint hostViewport[4] = {0, 0, 0, 0};
        float scale = 1.0f;
        int scaledW = 16, scaledH = 16, scaledHRaw = 0;
        bool largeOutput = false;
        float maskMode = 0.0f;  // 0 alpha, 1 luma key, 2 whole frame
        float lumaKey = 0.12f;
        float edgeSmooth = 0.8f;
        double edgeKeep = 0.0;
        bool revealRequested = false;
        bool personScope = true;
        float inertia = 1.0f;  // "Inertia" as the simulations take it: finite, set by the field stage
    };

    // [SECTION] Pipeline
    void restoreHostViewport(const FrameContext& f) const;
    void runMainPass(FrameContext& f, ffglex::ShaderProgram& program, uint32_t steps);
    // What the main pass's uniforms take from the route and the frame.
    struct MainPassUniforms {
        bool routed = false;  // into a target of the route's size, not the host's framebuffer
        int routeW = 0, routeH = 0;
        float beat = 0.0f;
        bool inertiaBound = false;
    };
    void sendMainPassUniforms(const FrameContext& f, ffglex::ShaderProgram& program, const MainPassUniforms& pass);
    // The main pass as blocks of kMainBlockSize pixels (kMainVS), by kind:
    // those the inertia displacement leaves at rest, those it moves, and
    // those the motion reveal leaves still; the first two also where the
    // studio look reads an empty field, and where its rim does not reach.
    static constexpr int kMainBlockSize = 64;
    enum BlockPick : int {
        kPickAtRest = 0,
        kPickMoving = 1,
        kPickStill = 2,
        kPickAtRestFlat = 3,
        kPickMovingFlat = 4,
        kPickAtRestNoRim = 5,
        kPickMovingNoRim = 6,
    };
    void drawMainBlocks(ffglex::ShaderProgram& program, int blocksX, int blocksY, int width, int height, int pick);
    // Binds a pass target; the host's bindings come back at the end of the
    // scope.
    ffglex::ScopedFramebufferBinding bindTarget(const FrameContext& f, GLuint framebuffer) const
    {
        return ffglex::ScopedFramebufferBinding(framebuffer, f.hostDraw, f.hostRead);
    }

    // The host viewport and the steps of the main pass, decided by
    // frameProgram before the frame's uniforms are sent and used by onRender.
    GLint frameViewport[4] = {0, 0, 0, 0};
    bool frameViewportRead = false;
    ffglex::ShaderProgram* frameMain = nullptr;
    uint32_t frameSteps = 0;  // the steps frameMain was chosen for
    uint32_t mainStepsFor(int viewportWidth, int viewportHeight) const;
    ffglex::ShaderProgram& mainVariant(uint32_t steps);
    // By steps; the last runs every step by its parameter.
    std::array<ffglex::ShaderProgram, fx::kMainStepCombinations + 1> mainVariants;
    std::array<bool, fx::kMainStepCombinations + 1> mainVariantFailed{};

    bool stabActive = false;
    bool histActive = false;
    ffglex::ShaderProgram blitProgram;
    fx::SharedTargetHandle scaledTarget;
    int32_t scaledTargetW = 0;
    int32_t scaledTargetH = 0;
    ffglex::ShaderProgram maskMotionProgram;  // kMaskMotionFS: the mask and the motion field in one draw
    std::array<ffglex::RenderTarget, 2> motionField;
    // maskRaw and motionField[i] as the two outputs of that draw.
    std::array<ffglex::MultiTargetFramebuffer, 2> maskMotionOutputs;
    int32_t motionIndex = 0;
    int32_t motionWarmup = 0;
    ffglex::ShaderProgram physProgram;
    std::array<ffglex::RenderTarget, 2> physTex;
    ffglex::RenderTarget inertiaTarget;
    ffglex::ShaderProgram inertiaProgram;
    // One texel per block of the main pass: whether the inertia displacement
    // moves it and whether the reveal leaves it still (kBlockMarksFS).
    ffglex::RenderTarget blockMarks;
    ffglex::ShaderProgram blockMarksProgram;
    // The build for the still blocks: the input through the guard.
    ffglex::ShaderProgram stillProgram;
    bool stillProgramFailed = false;
    ffglex::ShaderProgram* stillBuild();
    std::array<ffglex::RenderTarget, 2> physVTex;
    // physVTex[i] and physTex[i] as the two outputs of one physics draw.
    std::array<ffglex::MultiTargetFramebuffer, 2> physOutputs;
    ffglex::ShaderProgram physInputProgram;  // kPhysInputFS
    ffglex::RenderTarget physInput;          // field size, RGBA32F: what the flow reads per texel
    ffglex::RenderTarget physRing;           // field size, RGBA16F: what the physics reads at its neighbours
    ffglex::MultiTargetFramebuffer physInputOutputs;  // physInput and physRing
    int32_t physIndex = 0;
    int32_t physWarmup = 0;
    double physLastTime = -1.0;
    bool histProgramFailed = false;
    bool blitProgramFailed = false;
    bool stabScaledProgramFailed = false;
    float frameDt = 1.0f / 60.0f;
    ffglex::ShaderProgram stabProgram;        // the input read texel by texel
    ffglex::ShaderProgram stabScaledProgram;  // an input of another size, scaled (built on first use)
    std::array<ffglex::RenderTarget, 2> stabTex;
    std::array<ffglex::RenderTarget, 2> maskField;
    int32_t stabIndex = 0;
    int32_t maskFieldIndex = 0;
    int32_t stabWidth = 0;
    int32_t stabHeight = 0;
    int32_t stabWarmup = 2;
    int32_t maskWarmup = 2;
    ffglex::ShaderProgram histProgram;
    std::array<ffglex::RenderTarget, 2> histTex;
    int32_t histIndex = 0;
    int32_t histWarmup = 2;
    ffglex::ShaderProgram maskProgram;
    ffglex::ShaderProgram blurProgram;        // horizontal
    ffglex::ShaderProgram blurSmoothProgram;  // vertical, then the temporal smoothing
    ffglex::RenderTarget maskRaw;
    ffglex::RenderTarget blurTemp;
    float beatCount = 0.0f;
    float lastBarPhase = 0.0f;
    int32_t fieldWidth = 0;
    int32_t fieldHeight = 0;

    // [SECTION] Stabilisation and field passes
    void runStabStage(FrameContext& f);
    void runFieldStage(FrameContext& f);
    void runStabPass(FrameContext& f, ffglex::ShaderProgram& program);
    void runHistPass(FrameContext& f);
    void runMaskPass(const FrameContext& f);
    void runBlurPasses(const FrameContext& f);
    void runPhysicsPass(const FrameContext& f);
    void runInertiaPass(const FrameContext& f);
    struct BlockMarks {
        bool inertia = false;  // mark where the displacement moves a block
        bool reveal = false;   // mark where the reveal does not leave it still
        bool studio = false;   // mark where the studio look reads a field that is not empty, or its rim shows
        float studio3D = 0.0f; // "Studio_3D", for the rim's reach
        float aspYX = 1.0f;    // the main shader's resolution, height over width
    };
    // How far the studio look's reads of the mask field reach from a pixel,
    // as shares of the viewport: down and left, up and right.
    struct StudioReach {
        float below[2] = {0.0f, 0.0f};
        float above[2] = {0.0f, 0.0f};
    };
    StudioReach studioReach() const;
    // Whether the marks' scans of a block stay within what one invocation
    // of a shader may loop.
    bool blockMarksFit(const FrameContext& f, int width, int height, const BlockMarks& marks) const;
    bool runBlockMarksPass(const FrameContext& f, int width, int height, int blocksX, int blocksY,
                           const BlockMarks& marks);
    bool motionTargetsPresent() const;
    bool physicsTargetsPresent() const;

    // [SECTION] History, pre-pass and state stages
    void runHistoryStage(FrameContext& f);
    void runPreStage(FrameContext& f);
    void runStateStage(FrameContext& f);
    void bindHistoryForMainPass(ffglex::ShaderProgram& program);
    void bindPreForPass(ffglex::ShaderProgram& program);
    void bindStateForMainPass(ffglex::ShaderProgram& program);
    void unbindOptionalStageUnits();

    int32_t echoCount = 0;
    float echoScale = 0.5f;
    float echoInterval = 0.1f;
    std::array<ffglex::RenderTarget, 4> echoTex;
    ffglex::ShaderProgram echoCopyProgram;
    int32_t echoWriteIndex = 0;
    int32_t echoWidth = 0;
    int32_t echoHeight = 0;
    double echoLastCapture = -1.0;
    std::array<double, 4> echoStamp{};

    float preScale = 0.5f;
    double preMaxPixels = 1036800.0;
    int32_t preFixedWidth = 0;
    int32_t preFixedHeight = 0;
    ffglex::ShaderProgram preProgram;
    ffglex::RenderTarget preTarget;
    int32_t preWidth = 0;
    int32_t preHeight = 0;

    float stateScale = 1.0f;
    int32_t stateIterations = 1;
    ffglex::ShaderProgram stateProgram;
    std::array<ffglex::RenderTarget, 2> stateTex;
    int32_t stateIndex = 0;
    int32_t stateWidth = 0;
    int32_t stateHeight = 0;
    double stateLastTime = -1.0;
    float stateDt = 1.0f / 60.0f;

    // [SECTION] Debris
    bool prepareDebris(int width, int height);
    bool prepareDebrisLayers(int width, int height);
    void renderDebris(const FrameContext& f);
    void releaseDebrisTargets();
    ffglex::ShaderProgram* debrisCompositeFor(int row);
    int debrisMaterialRow() const;

    ffglex::ShaderProgram debrisSimProgram;
    ffglex::ShaderProgram debrisRenderProgram;
    // The pieces' program built for one material row each, on first use;
    // debrisRenderProgram is the one that takes the row as uniforms.
    std::array<ffglex::ShaderProgram, fx::kDebrisMaterialCount> debrisRowPrograms;
    std::array<bool, fx::kDebrisMaterialCount> debrisRowFailed{};
    ffglex::ShaderProgram debrisShadowProgram;
    // The resolve, drawn tile by tile, by fx::glsl::DebrisTileProgram: for
    // the tiles nothing reaches, for the others (of a row without glow and of
    // a row with glow) where a piece in front reaches and where only what
    // lies behind does, of a row without glow both again above the floor
    // band, and of a row that glows only; each for a picture of the output's
    // size, then for one of another size (at fx::glsl::debrisTileIndex).
    std::array<ffglex::ShaderProgram, 18> debrisTilePrograms;
    // A texel per tile of the resolve: red set where the box of a piece in
    // front reaches, green where that of a piece behind or a shadow does.
    ffglex::RenderTarget debrisCoverage;
    // The composite's layers at the output's size (front, back, glow in
    // front, glow behind with the floor shadow), shared per context, and the
    // framebuffer that draws into all four.
    std::array<fx::SharedTargetHandle, 4> debrisLayers;
    ffglex::MultiTargetFramebuffer debrisLayerFramebuffer;
    ffglex::ShaderProgram debrisAtlasProgram;
    fx::SharedTargetHandle debrisTarget;
    std::array<std::array<ffglex::RenderTarget, 4>, 2> debrisState;
    std::array<ffglex::RenderTarget, 2> debrisAtlas;
    int32_t debrisCurrent = 0;
    std::array<int32_t, 2> debrisSize{0, 0};
    float debrisClock = 0.0f;
    int32_t debrisFrameCount = 0;
    bool debrisUnavailable = false;

    // [SECTION] Performance instrumentation
    void beginPerfFrame();
    void endPerfFrame(int width, int height, float scale);
    void deletePerfQueries();
    // Opens the pass-time interval of stage `index` while pass times are on.
    void passInterval(int index)
    {
        if (passTimes)
            fx::beginPassInterval(*passTimes, index);
    }

    bool perfActive = false;
    bool perfQueriesCreated = false;
    std::array<GLuint, 8> perfQueries{};
    std::array<bool, 4> perfPending{};
    int32_t perfSlot = 0;
    double perfNextCheck = 0.0;
    double perfNextWrite = 0.0;
    double perfWindowStart = 0.0;
    double perfFrameStart = 0.0;
    double perfCpuTotal = 0.0, perfCpuMax = 0.0;
    double perfGpuTotal = 0.0, perfGpuMax = 0.0;
    int32_t perfFrames = 0;
    int32_t perfGpuSamples = 0;
    std::string perfFolder;
    fx::PassTimeRecord* passTimes = nullptr;  // this context's pass-time queries

private:
    void addSharedParams(bool make3D, int32_t maskPreset);
    void resolveSharedParams();
    std::string buildVariantSource(const std::string& effectText, const char* define, const char* function,
                                   const char* clampLow) const;
};

