// The debris system inside a running effect: when it runs, what the piece
// state and atlas hold after real frames, which material row reaches the
// shaders, GL hygiene of a debris frame, and release.

#include "DebrisTestSupport.h"

#include <cmath>
#include <ostream>
#include <set>

#include "framework/DebrisMaterials.h"

using namespace debris_test;

namespace {

// Renders short sequences of a synthetic subject through an effect on a real GL context, then
// reads the effect's own debris members, its state textures and its shader uniforms. Each test
// builds a rig, sets parameters by name, feeds frames in order and inspects what the last frame
// left behind. The host clock moves on with each frame, so the number and order of frames decide
// velocity, births and piece age. After a frame, debrisCurrent names the half of the state that
// holds the newest pieces, and the tests read back through it.
constexpr int kW = 96;
constexpr int kH = 54;

// Values of the "Material" parameter, not rows of the material table: a specific material's row is
// its value less two, so kFragment (2) is row 0 and kDigital (11) is row 9. The enum is unscoped
// so that its constants can initialise the float fields of the case tables without a cast.
enum Material : int { kNone = 0, kAuto = 1, kFragment = 2, kWater = 5, kViscous = 6, kGasFire = 7, kLight = 8,
                      kSandDust = 10, kDigital = 11 };

// True only when the whole set exists: every stage of every half, and both atlases. One missing
// texture is enough to make it false.
template <class Effect>
bool statePresent(const Effect& fx)
{
    for (const auto& half : fx.debrisState)
        for (const auto& stage : half)
            if (!stage.isPresent())
                return false;
    return fx.debrisAtlas[0].isPresent() && fx.debrisAtlas[1].isPresent();
}

// Not the negation of statePresent: a partly allocated set makes both that function false and this
// one true. Checks that nothing was allocated or that everything was released need this one, since
// !statePresent would also accept leftovers.
template <class Effect>
bool anyStatePresent(const Effect& fx)
{
    for (const auto& half : fx.debrisState)
        for (const auto& stage : half)
            if (stage.isPresent())
                return true;
    return fx.debrisAtlas[0].isPresent() || fx.debrisAtlas[1].isPresent();
}

// Reads back the value last stored in the program, which need not be bound. A name the linker
// dropped or never saw has location -1; that fails here by name, and the sentinel is returned so
// that the caller's comparison is unlikely to match by accident.
float uniformFloat(GLuint program, const char* name)
{
    GLfloat value = -12345.0f;
    const GLint location = glGetUniformLocation(program, name);
    EXPECT_GE(location, 0) << name;
    if (location >= 0)
        glGetUniformfv(program, location, &value);
    return value;
}

}  // namespace

// [SECTION] When debris runs

struct RouteCase {
    const char* name;
    float material;
    float amount;
    bool runs;
};

// gtest prints a failing parameter through this. Without it the struct would be dumped as raw
// bytes, including a pointer that means nothing to a reader.
inline std::ostream& operator<<(std::ostream& os, const RouteCase& c)
{
    return os << c.name;
}

// The plain TEST further down uses the same suite name. They do not clash, because instantiated
// cases are registered under the prefix "Settings/".
class DebrisRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DebrisRoute, RunsOnlyWithAMaterialAndAnAmount)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", GetParam().material);
    rig.fx.setParam("Debris", GetParam().amount);
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 1.5f * n)), FF_SUCCESS);

    // An idle route must cost nothing: no target, no state texture, no recorded size and no flip
    // of the index, even after three frames.
    if (!GetParam().runs) {
        EXPECT_EQ(rig.fx.debrisFrameCount, 0);
        EXPECT_FALSE(rig.fx.debrisTarget);
        EXPECT_FALSE(anyStatePresent(rig.fx));
        EXPECT_EQ(rig.fx.debrisSize[0], 0);
        EXPECT_EQ(rig.fx.debrisCurrent, 0);
        return;
    }
    EXPECT_EQ(rig.fx.debrisFrameCount, 3);
    // An assertion rather than an expectation, because the next lines dereference the target.
    ASSERT_TRUE(rig.fx.debrisTarget);
    EXPECT_EQ(rig.fx.debrisTarget->getWidth(), GLuint(kW));
    EXPECT_EQ(rig.fx.debrisTarget->getHeight(), GLuint(kH));
    EXPECT_EQ(rig.fx.debrisSize[0], kW);
    EXPECT_EQ(rig.fx.debrisSize[1], kH);
    EXPECT_TRUE(statePresent(rig.fx));
    // The index starts at 0, so three frames take it 0, 1, 0, 1. An even number of frames would
    // end at 0 and look the same as no flip at all.
    EXPECT_EQ(rig.fx.debrisCurrent, 1);  // flipped once per frame
    // Steps: 1/60 on the first frame (no earlier host time), then 1/30.
    EXPECT_NEAR(rig.fx.debrisClock, 1.0f / 60.0f + 2.0f / 30.0f, 1e-5f);
}

// The amounts 0.001 and 0.0015 bracket the threshold: exactly 0.001 must stay off, so the
// comparison is strict. The None case has a working amount and AmountZero a working material, so
// each condition is tested alone. The lambda's names become part of the test names and must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Settings, DebrisRoute,
                         ::testing::Values(RouteCase{"None", kNone, 0.35f, false},
                                           RouteCase{"AmountAtThreshold", kAuto, 0.001f, false},
                                           RouteCase{"AmountZero", kLight, 0.0f, false},
                                           RouteCase{"Auto", kAuto, 0.35f, true},
                                           RouteCase{"JustAboveThreshold", kDigital, 0.0015f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebrisRoute, PiecesStartDeadAndTheAtlasEmpty)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", kSandDust);
    rig.fx.setParam("Debris", 1.0f);
    ASSERT_EQ(rig.frame(movingSubject(kW, kH, 0.0f)), FF_SUCCESS);
    // The body has no velocity on its first frame, so nothing can be born.
    for (int half = 0; half < 2; ++half) {
        // Both halves are read, not just the current one: the next frame starts from what this one
        // left, so rubbish in either half would surface as pieces nobody shed.
        for (const Piece& p : readPieces(rig.fx, half)) {
            EXPECT_EQ(p.life, 0.0f);
            EXPECT_EQ(p.spawned, 0.0f);
        }
        // The atlas is 12 by 8 cells of 32 pixels, 384 by 256, which gives one cell to each of the
        // 96 pieces.
        const hostkit::Image atlas = hostkit::readTexture(rig.fx.debrisAtlas[half].textureId(), 384, 256);
        size_t lit = 0;
        for (uint8_t v : atlas.pixels)
            lit += v != 0;
        EXPECT_EQ(lit, 0u) << "half " << half;
    }
}

// [SECTION] Pieces born off a moving subject

TEST(DebrisSpawn, MovingSubjectShedsPiecesWithTheirPictures)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", kAuto);
    rig.fx.setParam("Debris", 0.35f);
    // Row 6 is the one kAuto resolves to for this effect; the size limits below are taken from it.
    // Changing the effect's default material means changing this index too.
    const fx::DebrisMaterial& light = fx::kDebrisMaterials[6];

    // Slots that have been born at least once. A slot's cell is only required to be empty while
    // its index is missing from this set.
    std::set<int> everBorn;
    int births = 0;
    // The body's velocity is zero for two warm-up frames; then pieces come.
    for (int n = 0; n < 10; ++n) {
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 1.5f * n)), FF_SUCCESS);
        const int half = rig.fx.debrisCurrent;
        const std::vector<Piece> pieces = readPieces(rig.fx, half);
        const hostkit::Image atlas = hostkit::readTexture(rig.fx.debrisAtlas[half].textureId(), 384, 256);
        for (int i = 0; i < 96; ++i) {
            const Piece& p = pieces[i];
            // Samples the middle of the piece's cell. Piece 13 is in column 1, row 1, so its
            // sample is pixel (48, 48).
            const uint8_t* centre = atlas.pixel((i % 12) * 32 + 16, (i / 12) * 32 + 16);
            // An exact comparison is right here: the field is a flag, and the other branch insists
            // on exactly 0. It marks a birth in this very frame, so the values below are the
            // starting ones, before any step has aged, turned or moved the piece in depth.
            if (p.spawned == 1.0f) {
                ++births;
                everBorn.insert(i);
                EXPECT_EQ(p.life, 1.0f);
                EXPECT_EQ(p.z, 0.0f);
                EXPECT_EQ(p.angle, 0.0f);
                EXPECT_EQ(p.tilt, 0.0f);
                EXPECT_GE(p.posX, 0.0f);
                EXPECT_LE(p.posX, 1.0f);
                EXPECT_GE(p.posY, 0.0f);
                EXPECT_LE(p.posY, 1.0f);
                // The material's range is widened by a per-piece factor, from 0.4 of the minimum
                // to twice the maximum. The small tolerance covers float rounding at the ends.
                EXPECT_GE(p.size, light.mSizeMin * 0.4f - 1e-6f);
                EXPECT_LE(p.size, light.mSizeMax * 2.0f + 1e-6f);
                EXPECT_GE(p.lifeScale, 0.6f - 1e-6f);
                EXPECT_LE(p.lifeScale, 1.4f + 1e-6f);
                EXPECT_GE(p.phase, 0.0f);
                EXPECT_LT(p.phase, 97.0f);
                // Light floats: a small random gravity instead of mG.
                EXPECT_GE(p.grav, 0.02f - 1e-6f);
                EXPECT_LE(p.grav, 0.14f + 1e-6f);
                // Born where the effect is opaque enough: its cell shows it.
                EXPECT_GT(centre[3], 100) << "piece " << i;
            } else {
                EXPECT_EQ(p.spawned, 0.0f);
                EXPECT_GE(p.life, 0.0f);
                // Strictly below 1: full life belongs to the birth frame alone, so a piece that is
                // not newborn must already have aged.
                EXPECT_LT(p.life, 1.0f);
                if (!everBorn.count(i)) {
                    EXPECT_EQ(centre[3], 0) << "cell of a piece never born, piece " << i;
                }
            }
        }
    }
    // Keeps the test from passing emptily, since the birth checks above are skipped if nothing is
    // born.
    EXPECT_GT(births, 0) << "a moving subject shed no piece in 10 frames";
}

// A whole life: the sequence the simulation must keep whatever float
// rounding moves a piece by. Solid chunks shed off a subject that moves for
// a while and then stands still are born, fall and settle on the floor (at
// rest exactly at the floor line), and die at the end of their life.
TEST(DebrisSpawn, PiecesAreBornRestOnTheFloorAndDie)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", 3.0f);  // Solid
    rig.fx.setParam("Debris", 1.0f);
    int births = 0, resting = 0, deaths = 0;
    // Life of each slot in the previous frame. It starts at 0 so that a slot that has never been
    // born does not count as a death.
    std::vector<float> lastLife(96, 0.0f);
    for (int n = 0; n < 110; ++n) {
        // The subject moves 1.5 per frame up to frame 24, where the shift reaches 36, and then
        // stands still. The remaining frames, at 1/30 s each, leave time for the pieces to fall,
        // settle and expire.
        const float shift = 1.5f * static_cast<float>(std::min(n, 24));
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, shift)), FF_SUCCESS);
        const std::vector<Piece> pieces = readPieces(rig.fx, rig.fx.debrisCurrent);
        for (int i = 0; i < 96; ++i) {
            const Piece& p = pieces[i];
            births += p.spawned == 1.0f;
            // Counts the change from alive to dead, so a slot that stays dead is counted once. A
            // slot that dies and is born again within one frame would not be seen.
            deaths += lastLife[i] > 0.0f && p.life <= 0.0f;
            // The piece's centre rests half its size above the floor line at 0.03: a piece of size
            // 0.04 rests at 0.05. This counts frames at rest rather than distinct pieces, which is
            // enough for the check that it happens at all.
            if (p.life > 0.0f && p.velY == 0.0f && std::fabs(p.posY - (0.03f + p.size * 0.5f)) < 1e-6f)
                ++resting;
            lastLife[i] = p.life;
        }
    }
    EXPECT_GT(births, 0) << "no piece was born";
    EXPECT_GT(resting, 0) << "no piece came to rest on the floor";
    EXPECT_GT(deaths, 0) << "no piece died";
}

// [SECTION] A still subject

enum class Host { Lumeridge, PassThrough };

struct StillCase {
    const char* name;
    Host host;
    int material;
    // Whether births are expected at all. When false, a single newborn piece fails the case; when
    // true, at least one must appear.
    bool drips;
};

inline std::ostream& operator<<(std::ostream& os, const StillCase& c)
{
    return os << c.name;
}

class DebrisStill : public ::testing::TestWithParam<StillCase> {};

// A template because the two hosts are different effect types, while the case picks one at run
// time. The function must return void, as the ASSERT macros leave it with a plain return.
template <class Effect>
void runStillSubject(const StillCase& c)
{
    Rig<Effect> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", static_cast<float>(c.material));
    rig.fx.setParam("Debris", 1.0f);
    // One picture is reused for each frame, so no frame differs from the one before it.
    const hostkit::Image still = movingSubject(kW, kH, 10.0f);
    int drips = 0;
    for (int n = 0; n < 10; ++n) {
        ASSERT_EQ(rig.frame(still), FF_SUCCESS);
        for (const Piece& p : readPieces(rig.fx, rig.fx.debrisCurrent)) {
            if (p.spawned != 1.0f)
                continue;
            ASSERT_TRUE(c.drips) << "a still subject shed a piece at frame " << n;
            // A drip leaves an underside slowly, straight down, in the plane.
            EXPECT_EQ(p.velX, 0.0f);
            EXPECT_EQ(p.velY, -0.05f);
            EXPECT_EQ(p.vz, 0.0f);
            // Heights grow upwards, as the negative velocity of a falling drip shows, so an
            // underside lies in the lower half of the picture.
            EXPECT_LT(p.posY, 0.5f);
            ++drips;
        }
    }
    if (c.drips) {
        EXPECT_GT(drips, 0) << "no drip formed in 10 frames";
    }
}

TEST_P(DebrisStill, ShedsNothingButDrips)
{
    ASSERT_TRUE(glReady());
    if (GetParam().host == Host::Lumeridge)
        runStillSubject<LumeridgeProbe>(GetParam());
    else
        runStillSubject<PassThroughProbe>(GetParam());
}

// Drips need both a liquid material and an effect without the motion test. The table varies the
// two separately: water under each host isolates the motion test, and sand dust under the
// pass-through host shows that the missing test alone does not shed pieces.
INSTANTIATE_TEST_SUITE_P(
    Materials, DebrisStill,
    ::testing::Values(StillCase{"SandDust", Host::Lumeridge, kSandDust, false},
                      // The effect's motion test sees no motion: no drips either.
                      StillCase{"WaterWithMotionTest", Host::Lumeridge, kWater, false},
                      StillCase{"WaterNoMotionTest", Host::PassThrough, kWater, true},
                      StillCase{"ViscousNoMotionTest", Host::PassThrough, kViscous, true},
                      StillCase{"SandDustNoMotionTest", Host::PassThrough, kSandDust, false}),
    [](const auto& info) { return std::string(info.param.name); });

// [SECTION] Which material row reaches the shaders

struct RowCase {
    const char* name;
    float material;
    float collide;
    // The expected index into the material table, written out by hand rather than computed, so
    // that the mapping itself is under test.
    int row;
};

inline std::ostream& operator<<(std::ostream& os, const RowCase& c)
{
    return os << c.name;
}

class DebrisMaterialRow : public ::testing::TestWithParam<RowCase> {};

// One frame is enough, because uniforms keep their values in the program after the draw. Anything
// set once per pass therefore shows the value of the last pass.
TEST_P(DebrisMaterialRow, UniformsComeFromTheChosenRow)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    EXPECT_EQ(rig.fx.defaultMaterial, 6);
    rig.fx.setParam("Material", GetParam().material);
    rig.fx.setParam("Debris", 0.6f);
    rig.fx.setParam("Collide", GetParam().collide);
    rig.fx.setParam("Ground", 0.25f);
    rig.fx.setParam("Inertia", 1.5f);
    ASSERT_EQ(rig.frame(movingSubject(kW, kH, 0.0f)), FF_SUCCESS);

    const fx::DebrisMaterial& m = fx::kDebrisMaterials[GetParam().row];
    const GLuint sim = rig.fx.debrisSimProgram.programId();
    // The composite is the build for this row, its values compiled in.
    const GLuint render = rig.fx.debrisRowPrograms[static_cast<size_t>(GetParam().row)].programId();
    ASSERT_NE(sim, 0u);
    ASSERT_NE(render, 0u);
    EXPECT_EQ(glGetUniformLocation(render, "mLife"), -1) << "the row's values are compiled in";
    EXPECT_FLOAT_EQ(uniformFloat(render, "aspect"), float(kW) / float(kH));
    EXPECT_FLOAT_EQ(uniformFloat(sim, "mG"), m.mG);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "mTau"), m.mTau);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "mSpawn"), m.mSpawn);
    // The user's value scales the row's own factor rather than replacing it.
    EXPECT_FLOAT_EQ(uniformFloat(sim, "mCollide"), GetParam().collide * m.collide);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "mFloor"), 0.25f);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "amount"), 0.6f);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "inertia"), 1.5f);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "useMotion"), 1.0f);
    EXPECT_FLOAT_EQ(uniformFloat(sim, "stage"), 3.0f);  // the last of the four passes
    EXPECT_FLOAT_EQ(uniformFloat(sim, "seed"), 1.61803f);  // first frame: 1 x 0.61803 + 1
}

// The specific materials sit two above their rows: 2 gives 0, 7 gives 5, 8 gives 6 and 11 gives 9.
// Auto gives the effect's default, also 6, so it must match the Light case.
INSTANTIATE_TEST_SUITE_P(Rows, DebrisMaterialRow,
                         ::testing::Values(RowCase{"AutoIsLight", kAuto, 1.0f, 6},
                                           RowCase{"Fragment", kFragment, 1.0f, 0},
                                           RowCase{"GasFireHalfCollide", kGasFire, 0.5f, 5},
                                           RowCase{"Light", kLight, 1.0f, 6},
                                           RowCase{"Digital", kDigital, 0.8f, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] GL hygiene and release

TEST(DebrisLifecycle, FrameUndoesEveryBindingAndDrawsOnlyIntoTheHostViewport)
{
    ASSERT_TRUE(glReady());
    // The framebuffer is larger than the viewport used below, leaving margins of 12 on the left, 8
    // on the right, 6 at the bottom and 4 at the top, so that drawing past any edge can be seen.
    Rig<LumeridgeProbe> rig(kW + 20, kH + 10);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", kSandDust);
    rig.fx.setParam("Debris", 1.0f);
    // Cleared once, before the first frame. Any alpha found in the margins afterwards was put
    // there by one of the four frames.
    rig.output.clear(0.0f, 0.0f, 0.0f, 0.0f);
    const GLint viewport[4] = {12, 6, kW, kH};
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 1.5f * n), viewport), FF_SUCCESS);
    ASSERT_EQ(rig.fx.debrisFrameCount, 4);
    // The debris size follows the host's viewport, not the 116 pixels of the framebuffer behind
    // it.
    EXPECT_EQ(rig.fx.debrisSize[0], kW);

    GLint value = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    // Must be read before the loop below, which changes the active unit itself in order to query
    // each unit's binding.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    for (int unit = 0; unit < 16; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(value, 0) << "unit " << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    // The host's own framebuffer has to be bound again, not framebuffer 0: the host goes on
    // drawing into whatever is bound.
    EXPECT_EQ(GLuint(value), rig.output.framebuffer());
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), rig.output.framebuffer());
    GLint now[4];
    glGetIntegerv(GL_VIEWPORT, now);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(now[k], viewport[k]);

    // The composite covers the host viewport and nothing outside it.
    const hostkit::Image out = rig.read();
    int inside = 0, outside = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            // The picture is read bottom row first, so y counts from the same corner as the GL
            // viewport and the two can be compared directly.
            const bool in = x >= viewport[0] && x < viewport[0] + viewport[2] && y >= viewport[1] &&
                            y < viewport[1] + viewport[3];
            (in ? inside : outside) += out.pixel(x, y)[3] > 0;
        }
    // At least a tenth of the viewport, more than 518 of its 5184 pixels, so that an empty frame
    // cannot pass the check on the margins.
    EXPECT_GT(inside, kW * kH / 10);
    EXPECT_EQ(outside, 0);
}

// Once a debris program has failed to build (here the flag its fallback's
// failure sets, with every other program built), debris stays off until
// onClean, for every material: nothing is retried each frame.
TEST(DebrisLifecycle, AFailedBuildKeepsDebrisOffUntilClean)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", kAuto);
    rig.fx.setParam("Debris", 0.35f);
    ASSERT_EQ(rig.frame(movingSubject(kW, kH, 0.0f)), FF_SUCCESS);
    const int frames = rig.fx.debrisFrameCount;
    ASSERT_EQ(frames, 1);

    rig.fx.debrisUnavailable = true;
    // Switching the material asks for a row whose program has not been used yet, which is where a
    // new build could be attempted. The effect itself must still render and report success.
    for (const float material : {float(kAuto), float(kFragment), float(kGasFire)}) {
        rig.fx.setParam("Material", material);
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 1.0f)), FF_SUCCESS);
        EXPECT_EQ(rig.fx.debrisFrameCount, frames) << "material " << material;
    }

    ASSERT_EQ(rig.fx.deInitGL(), FF_SUCCESS);
    // Kept in step by hand, because the rig's destructor releases the effect when this is set. If
    // an assertion returns early between here and the new initGL, the effect is not released a
    // second time.
    rig.initialised = false;
    const FFGLViewportStruct viewport{0, 0, kW, kH};
    ASSERT_EQ(rig.fx.initGL(&viewport), FF_SUCCESS);
    rig.initialised = true;
    ASSERT_EQ(rig.frame(movingSubject(kW, kH, 2.0f)), FF_SUCCESS);
    // The frame count survives the release, so one more frame gives 2. Had the flag survived as
    // well, the count would still be 1.
    EXPECT_EQ(rig.fx.debrisFrameCount, frames + 1);
}

TEST(DebrisLifecycle, CleanTwiceLeavesNoGLObjectAndDebrisComesBack)
{
    ASSERT_TRUE(glReady());
    Rig<LumeridgeProbe> rig(kW, kH);
    ASSERT_TRUE(rig.initialised);
    rig.fx.setParam("Material", kAuto);
    rig.fx.setParam("Debris", 0.35f);
    for (int n = 0; n < 2; ++n)
        ASSERT_EQ(rig.frame(movingSubject(kW, kH, 1.5f * n)), FF_SUCCESS);
    ASSERT_TRUE(statePresent(rig.fx));
    ASSERT_TRUE(rig.fx.debrisTarget);

    // The GL names are copied out first, because the members no longer give them after the
    // release.
    std::vector<GLuint> textures, framebuffers;
    for (const auto& half : rig.fx.debrisState)
        for (const auto& stage : half) {
            textures.push_back(stage.textureId());
            framebuffers.push_back(stage.framebufferId());
        }
    for (const auto& atlas : rig.fx.debrisAtlas) {
        textures.push_back(atlas.textureId());
        framebuffers.push_back(atlas.framebufferId());
    }
    textures.push_back(rig.fx.debrisTarget->textureId());
    framebuffers.push_back(rig.fx.debrisTarget->framebufferId());
    for (const auto& layer : rig.fx.debrisLayers) {
        ASSERT_TRUE(layer);
        textures.push_back(layer->textureId());
        framebuffers.push_back(layer->framebufferId());
    }
    framebuffers.push_back(rig.fx.debrisLayerFramebuffer.framebufferId());
    textures.push_back(rig.fx.debrisCoverage.textureId());
    framebuffers.push_back(rig.fx.debrisCoverage.framebufferId());
    std::vector<GLuint> programs = {rig.fx.debrisSimProgram.programId(), rig.fx.debrisShadowProgram.programId(),
                                    rig.fx.debrisAtlasProgram.programId()};
    for (const auto& resolve : rig.fx.debrisTilePrograms)
        programs.push_back(resolve.programId());
    // Row programs are built on demand, so only the one for the material in use is ready.
    for (const auto& composite : rig.fx.debrisRowPrograms)
        if (composite.isReady())
            programs.push_back(composite.programId());
    // Simulation, shadow and atlas programs plus a single row program make four; the tile programs
    // come on top.
    ASSERT_EQ(programs.size(), 4 + rig.fx.debrisTilePrograms.size()) << "one pieces build, for the material";
    const int current = rig.fx.debrisCurrent;
    const int frames = rig.fx.debrisFrameCount;
    const float clock = rig.fx.debrisClock;

    EXPECT_EQ(rig.fx.deInitGL(), FF_SUCCESS);
    // The second call must find nothing left to do and still report success.
    EXPECT_EQ(rig.fx.deInitGL(), FF_SUCCESS);
    rig.initialised = false;

    // These checks have to come before the effect is initialised again, since GL may hand a freed
    // name to a new object. A program that is deleted while still current goes on being reported
    // as a program, so the last loop also shows that none was left in use.
    for (GLuint t : textures)
        EXPECT_FALSE(glIsTexture(t)) << "texture " << t;
    for (GLuint f : framebuffers)
        EXPECT_FALSE(glIsFramebuffer(f)) << "framebuffer " << f;
    for (GLuint p : programs)
        EXPECT_FALSE(glIsProgram(p)) << "program " << p;
    EXPECT_FALSE(anyStatePresent(rig.fx));
    EXPECT_FALSE(rig.fx.debrisTarget);
    EXPECT_FALSE(rig.fx.debrisSimProgram.isReady());
    EXPECT_FALSE(rig.fx.debrisRenderProgram.isReady());
    EXPECT_FALSE(rig.fx.debrisShadowProgram.isReady());
    for (const auto& resolve : rig.fx.debrisTilePrograms)
        EXPECT_FALSE(resolve.isReady());
    for (const auto& composite : rig.fx.debrisRowPrograms)
        EXPECT_FALSE(composite.isReady());
    for (const auto& layer : rig.fx.debrisLayers)
        EXPECT_FALSE(layer);
    EXPECT_FALSE(rig.fx.debrisLayerFramebuffer.isPresent());
    EXPECT_FALSE(rig.fx.debrisAtlasProgram.isReady());
    EXPECT_EQ(rig.fx.debrisSize[0], 0);
    EXPECT_EQ(rig.fx.debrisSize[1], 0);
    EXPECT_FALSE(rig.fx.debrisUnavailable);
    // The clocks and the ping-pong index carry on.
    EXPECT_EQ(rig.fx.debrisCurrent, current);
    EXPECT_EQ(rig.fx.debrisFrameCount, frames);
    EXPECT_EQ(rig.fx.debrisClock, clock);

    const FFGLViewportStruct viewport{0, 0, kW, kH};
    ASSERT_EQ(rig.fx.initGL(&viewport), FF_SUCCESS);
    rig.initialised = true;
    ASSERT_EQ(rig.frame(movingSubject(kW, kH, 3.0f)), FF_SUCCESS);
    EXPECT_EQ(rig.fx.debrisFrameCount, frames + 1);
    EXPECT_TRUE(statePresent(rig.fx));
    // A subject seen for the first time has no velocity and sheds nothing, so any life here could
    // only have come from uncleared state.
    for (const Piece& p : readPieces(rig.fx, rig.fx.debrisCurrent))
        EXPECT_EQ(p.life, 0.0f) << "the state starts over cleared";
}
