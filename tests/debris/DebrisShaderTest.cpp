// The debris shaders and material table on their own: the programs build,
// the table holds the documented values, one simulation step matches a
// reference update, and the composite draws every shape in its layer.

#include "DebrisTestSupport.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <map>
#include <random>

#include "ffglex/MultiTargetFramebuffer.h"
#include "ffglex/RenderTarget.h"
#include "ffglex/ScreenQuad.h"
#include "ffglex/ShaderProgram.h"
#include "framework/DebrisMaterials.h"
#include "framework/glsl/DebrisGlsl.h"
#include "framework/PassBindings.h"
#include "framework/glsl/FieldPassGlsl.h"

using namespace debris_test;

namespace {

GLuint makeTexture(int width, int height, GLenum internalFormat, GLenum type, const void* data)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The four stage textures of a piece list (missing pieces are zero: dead).
std::array<GLuint, 4> makeStateTextures(const std::vector<Piece>& pieces)
{
    std::array<std::vector<float>, 4> data;
    for (auto& d : data)
        d.assign(96 * 4, 0.0f);
    for (size_t i = 0; i < pieces.size() && i < 96; ++i) {
        float values[16];
        std::memcpy(values, &pieces[i], sizeof values);
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 4; ++c)
                data[s][i * 4 + c] = values[s * 4 + c];
    }
    std::array<GLuint, 4> textures{};
    for (int s = 0; s < 4; ++s)
        textures[s] = makeTexture(96, 1, GL_RGBA32F, GL_FLOAT, data[s].data());
    return textures;
}

void bindUnit(GLuint unit, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void unbindUnits()
{
    for (GLuint unit = 0; unit < 8; ++unit)
        bindUnit(unit, 0);
    glActiveTexture(GL_TEXTURE0);
}

float h21(float a, float b)
{
    float px = a * 123.34f, py = b * 456.21f;
    px -= std::floor(px);
    py -= std::floor(py);
    const float d = px * (px + 45.32f) + py * (py + 45.32f);
    px += d;
    py += d;
    const float r = px * py;
    return r - std::floor(r);
}

}  // namespace

// [SECTION] Programs and table

TEST(DebrisShaders, EveryProgramBuilds)
{
    ASSERT_TRUE(glReady());
    std::vector<std::pair<std::string, std::string>> builds = {
        {fx::glsl::kQuadVS, fx::glsl::kDebrisSimFS},
        {fx::glsl::kQuadVS, fx::glsl::kDebrisAtlasFS},
        {fx::glsl::kDebrisShadowVS.data(), fx::glsl::kDebrisShadowFS.data()},
        {fx::glsl::kDebrisPieceVS.data(), fx::glsl::kDebrisRenderFS.data()}};
    for (size_t index = 0; index < fx::glsl::kDebrisTileBuilds; ++index)
        builds.emplace_back(fx::glsl::kDebrisTileVS, fx::glsl::debrisTileSourceAt(index));
    for (const auto& [vertex, fragment] : builds) {
        ffglex::ShaderProgram program;
        EXPECT_TRUE(program.compile(vertex, fragment));
        program.release();
    }
}

struct TableCase {
    const char* label;
    int row;
    float mG, mTau, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mAdditive, mRest, mFric, collide;
    int mShape;
};

inline std::ostream& operator<<(std::ostream& os, const TableCase& c)
{
    return os << c.label;
}

class DebrisTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(DebrisTable, RowHoldsTheDocumentedValues)
{
    const TableCase& c = GetParam();
    const fx::DebrisMaterial& m = fx::kDebrisMaterials[c.row];
    EXPECT_FLOAT_EQ(m.mG, c.mG);
    EXPECT_FLOAT_EQ(m.mTau, c.mTau);
    EXPECT_FLOAT_EQ(m.mLife, c.mLife);
    EXPECT_FLOAT_EQ(m.mSizeMin, c.mSizeMin);
    EXPECT_FLOAT_EQ(m.mSizeMax, c.mSizeMax);
    EXPECT_FLOAT_EQ(m.mSpawn, c.mSpawn);
    EXPECT_FLOAT_EQ(m.mDrip, c.mDrip);
    EXPECT_FLOAT_EQ(m.mAdditive, c.mAdditive);
    EXPECT_FLOAT_EQ(m.mRest, c.mRest);
    EXPECT_FLOAT_EQ(m.mFric, c.mFric);
    EXPECT_FLOAT_EQ(m.collide, c.collide);
    EXPECT_EQ(m.mShape, c.mShape);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DebrisTable,
    ::testing::Values(
        //        label        row  mG     mTau  mLife mSzMin  mSzMax mSpawn mDrip mAdd mRest mFric coll shape
        TableCase{"Fragment", 0, 0.03f, 0.3f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.25f, 0.4f, 1.0f, 0},
        TableCase{"Solid", 1, 4.9f, 2.5f, 2.2f, 0.012f, 0.03f, 1.0f, 0.0f, 0.0f, 0.45f, 0.3f, 1.0f, 1},
        TableCase{"LeafPaper", 2, 4.9f, 0.09f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.1f, 0.6f, 1.0f, 2},
        TableCase{"Water", 3, 4.9f, 1.5f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.05f, 0.25f, 1.0f, 3},
        TableCase{"Viscous", 4, 4.9f, 0.9f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f, 0.9f, 1.0f, 3},
        TableCase{"GasFire", 5, -0.9f, 0.45f, 2.0f, 0.02f, 0.045f, 1.2f, 0.0f, 0.5f, 0.0f, 0.05f, 1.0f, 4},
        TableCase{"Light", 6, 0.0f, 0.35f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 5},
        TableCase{"Sparks", 7, 2.2f, 0.7f, 0.9f, 0.004f, 0.01f, 2.0f, 0.0f, 1.0f, 0.5f, 0.2f, 1.0f, 6},
        TableCase{"SandDust", 8, 4.9f, 0.22f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.2f, 0.5f, 1.0f, 7},
        TableCase{"Digital", 9, 3.0f, 0.6f, 1.2f, 0.008f, 0.02f, 1.2f, 0.0f, 0.0f, 0.3f, 0.3f, 1.0f, 8}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DebrisTable, MotionColumnsOfTheDistinctiveMaterials)
{
    const auto& t = fx::kDebrisMaterials;
    // Only Leaf Paper flutters; only Gas Fire expands; only Digital snaps.
    for (int r = 0; r < fx::kDebrisMaterialCount; ++r) {
        EXPECT_EQ(t[r].mFlutA > 0.0f, r == 2) << r;
        EXPECT_EQ(t[r].mExpand > 0.0f, r == 5) << r;
        EXPECT_EQ(t[r].mQuant > 0.0f, r == 9) << r;
    }
    EXPECT_FLOAT_EQ(t[2].mFlutA, 0.28f);
    EXPECT_FLOAT_EQ(t[2].mFlutW, 5.0f);
    EXPECT_FLOAT_EQ(t[5].mExpand, 2.2f);
    EXPECT_FLOAT_EQ(t[5].mTurb, 0.25f);
    EXPECT_FLOAT_EQ(t[0].mInherit, 2.0f);
    EXPECT_FLOAT_EQ(t[1].mSpin, 6.0f);
    EXPECT_FLOAT_EQ(t[3].mSizeBy, -1.0f);
    EXPECT_FLOAT_EQ(t[7].mStretch, 0.35f);
    EXPECT_FLOAT_EQ(t[7].mTwinkle, 0.3f);
    EXPECT_FLOAT_EQ(t[8].mPop, 0.15f);
}

struct RowChoice {
    int materialIndex;
    int defaultMaterial;
    int row;
};

inline std::ostream& operator<<(std::ostream& os, const RowChoice& c)
{
    return os << "index " << c.materialIndex << ", default " << c.defaultMaterial;
}

class DebrisRowChoice : public ::testing::TestWithParam<RowChoice> {};

TEST_P(DebrisRowChoice, LabelIndexPicksTheRow)
{
    EXPECT_EQ(fx::debrisMaterialRow(GetParam().materialIndex, GetParam().defaultMaterial), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Indices, DebrisRowChoice,
                         ::testing::Values(RowChoice{1, 6, 6},    // Auto: the effect's default (Lumeridge: Light)
                                           RowChoice{1, 2, 2},    // Auto with another default
                                           RowChoice{0, 6, 6},    // None never runs, but still maps safely
                                           RowChoice{2, 6, 0},    // Fragment
                                           RowChoice{8, 0, 6},    // Light
                                           RowChoice{11, 6, 9},   // Digital
                                           RowChoice{14, 6, 9},   // beyond the labels: clamped
                                           RowChoice{-3, 6, 6},   // below: the default
                                           RowChoice{1, 12, 9},   // a default outside the table: clamped
                                           RowChoice{1, -1, 0}));

// [SECTION] One simulation step against the documented update

namespace {

struct SimUniforms {
    float dt = 1.0f / 30.0f;
    float aspect = 16.0f / 9.0f;
    float mCollide = 1.0f;
    float mFloor = 1.0f;
    fx::DebrisMaterial m = fx::kDebrisMaterials[1];  // Solid: no turbulence
};

// The update of a live piece away from the subject (the mask is empty), or
// of a dead one that is not born (no amount).
Piece referenceStep(Piece p, const SimUniforms& u)
{
    const float dt = u.dt;
    if (p.life <= 0.0f) {
        p.life = 0.0f;
        p.spawned = 0.0f;
        return p;
    }
    const float L = p.lifeScale > 0.1f ? p.lifeScale : 1.0f;
    const float sizeMid = (u.m.mSizeMin + u.m.mSizeMax) * 0.5f;
    const float tau = u.m.mTau * std::clamp(p.size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    const float gy = -p.grav * tau;
    const float vx = p.velX, vy = p.velY;
    p.velX = vx * k;
    p.velY = gy + (vy - gy) * k;
    p.posX += vx * tau * (1.0f - k);
    p.posY += gy * dt + (vy - gy) * tau * (1.0f - k);

    if (u.mFloor > 0.5f && u.mCollide > 0.0f && p.grav > 0.05f) {
        const float fy = 0.03f + p.size * 0.5f;
        if (p.posY < fy) {
            p.posY = fy;
            if (p.velY < 0.0f) {
                p.velY = -p.velY * u.m.mRest;
                if (p.velY < 0.06f)
                    p.velY = 0.0f;
                p.velX *= 1.0f - u.m.mFric * 0.7f;
                p.spin *= 0.4f;
                p.tiltSpeed *= 0.3f;
            }
            p.velX *= std::exp(-dt * 6.0f * u.m.mFric);
            const float flat = std::round(p.tilt / 3.14159f) * 3.14159f;
            p.tilt += (flat - p.tilt) * 0.25f;
        }
    }
    if (u.mCollide > 0.0f) {
        if (p.posX < 0.0f && p.velX < 0.0f) {
            p.posX = 0.0f;
            p.velX = -p.velX * u.m.mRest;
        }
        if (p.posX > 1.0f && p.velX > 0.0f) {
            p.posX = 1.0f;
            p.velX = -p.velX * u.m.mRest;
        }
    }
    p.vz *= k;
    p.z = std::clamp(p.z + p.vz * dt, -1.1f, 3.0f);
    p.angle += p.spin * dt;
    p.spin *= std::exp(-dt / 1.5f);
    p.tilt += p.tiltSpeed * dt;
    p.tiltSpeed *= std::exp(-dt / 2.0f);
    p.life -= dt / (u.m.mLife * L);
    if (p.posX < -0.2f || p.posX > 1.2f || p.posY < -0.2f || p.posY > 1.35f)
        p.life = 0.0f;
    p.life = std::max(p.life, 0.0f);
    p.spawned = 0.0f;
    p.lifeScale = L;
    return p;
}

// Runs the four simulation passes over `pieces` and answers the new state.
std::vector<Piece> simulate(const std::vector<Piece>& pieces, const SimUniforms& u)
{
    ffglex::ShaderProgram program;
    EXPECT_TRUE(program.compile(fx::glsl::kQuadVS, fx::glsl::kDebrisSimFS));
    ffglex::ScreenQuad quad;
    EXPECT_TRUE(quad.initialise());
    const std::array<GLuint, 4> state = makeStateTextures(pieces);
    const std::vector<float> zeros(16 * 16 * 4, 0.0f);
    const GLuint empty = makeTexture(16, 16, GL_RGBA16F, GL_FLOAT, zeros.data());
    std::array<ffglex::RenderTarget, 4> out;
    for (auto& target : out)
        EXPECT_TRUE(target.create(96, 1, GL_RGBA32F));

    glUseProgram(program.programId());
    const std::pair<const char*, GLuint> inputs[] = {{"fxTex", empty},     {"s0Tex", state[0]},   {"s1Tex", state[1]},
                                                     {"s2Tex", state[2]},  {"physTex", empty},    {"fieldTex", empty},
                                                     {"motionTex", empty}, {"s3Tex", state[3]}};
    for (GLuint unit = 0; unit < 8; ++unit) {
        bindUnit(unit, inputs[unit].second);
        program.setUniformInt(inputs[unit].first, static_cast<int>(unit));
    }
    program.setUniform("useMotion", 0.0f);
    program.setUniform("dt", u.dt);
    program.setUniform("amount", 0.0f);  // nothing is born
    program.setUniform("inertia", 1.0f);
    program.setUniform("seed", 3.0f);
    program.setUniform("aspect", u.aspect);
    program.setUniform("mCollide", u.mCollide);
    program.setUniform("mFloor", u.mFloor);
    const fx::DebrisMaterial& m = u.m;
    const std::pair<const char*, float> row[] = {
        {"mG", m.mG},           {"mTau", m.mTau},         {"mInherit", m.mInherit}, {"mPop", m.mPop},
        {"mSpin", m.mSpin},     {"mLife", m.mLife},       {"mSizeMin", m.mSizeMin}, {"mSizeMax", m.mSizeMax},
        {"mSpawn", m.mSpawn},   {"mDrip", m.mDrip},       {"mTurb", m.mTurb},       {"mSizeBy", m.mSizeBy},
        {"mRest", m.mRest},     {"mFric", m.mFric}};
    for (const auto& [name, value] : row)
        program.setUniform(name, value);
    for (int s = 0; s < 4; ++s) {
        glBindFramebuffer(GL_FRAMEBUFFER, out[s].framebufferId());
        glViewport(0, 0, 96, 1);
        program.setUniform("stage", static_cast<float>(s));
        quad.draw();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    unbindUnits();

    std::array<std::vector<float>, 4> stages;
    for (int s = 0; s < 4; ++s)
        stages[s] = readFloatTexture(out[s].textureId(), 96, 1);
    std::vector<Piece> result(96);
    for (int i = 0; i < 96; ++i) {
        float values[16];
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 4; ++c)
                values[s * 4 + c] = stages[s][i * 4 + c];
        std::memcpy(&result[i], values, sizeof values);
    }

    for (auto& target : out)
        target.release();
    glDeleteTextures(1, &empty);
    glDeleteTextures(4, state.data());
    quad.release();
    program.release();
    return result;
}

void expectPiece(const Piece& got, const Piece& want, const char* what)
{
    float g[16], w[16];
    std::memcpy(g, &got, sizeof g);
    std::memcpy(w, &want, sizeof w);
    static const char* names[16] = {"pos.x", "pos.y", "vel.x", "vel.y", "life", "grav", "angle", "spin",
                                    "size", "phase", "spawned", "lifeScale", "z", "vz", "tilt", "tiltSpeed"};
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(g[k], w[k], 2e-5f + 2e-5f * std::fabs(w[k])) << what << ": " << names[k];
}

}  // namespace

TEST(DebrisSimulation, OneStepMatchesTheDocumentedUpdate)
{
    ASSERT_TRUE(glReady());
    struct Case {
        const char* what;
        Piece start;
    };
    //                        pos.x  pos.y   vel.x  vel.y  life   grav  angle spin  size    phase spwn lifeS  z     vz    tilt tiltS
    const Case cases[] = {
        {"free flight",      {0.5f, 0.6f,   0.1f,  0.2f,  0.5f,  4.9f, 0.3f, 2.0f, 0.021f, 3.0f, 0.0f, 1.2f, 0.5f, 0.3f, 0.2f, 1.0f}},
        {"big piece",        {0.3f, 0.7f,  -0.2f,  0.0f,  0.9f,  4.9f, 0.0f, 0.0f, 0.06f,  1.0f, 1.0f, 0.7f, -0.4f, -0.6f, 0.0f, 0.0f}},
        {"floor bounce",     {0.4f, 0.035f, 0.05f, -0.5f, 0.6f,  4.9f, 0.0f, 3.0f, 0.02f,  5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2.9f, 2.0f}},
        {"settles on floor", {0.4f, 0.035f, 0.05f, -0.05f, 0.6f, 4.9f, 0.0f, 3.0f, 0.02f,  5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.2f, 1.0f}},
        {"left wall",        {0.005f, 0.5f, -0.5f, 0.0f,  0.6f,  4.9f, 0.0f, 0.0f, 0.02f,  5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"right wall",       {0.995f, 0.5f, 0.5f,  0.0f,  0.6f,  4.9f, 0.0f, 0.0f, 0.02f,  5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"leaves the top",   {0.5f, 1.34f,  0.0f,  1.0f,  0.6f,  0.02f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"life runs out",    {0.5f, 0.5f,   0.0f,  0.0f,  0.01f, 0.03f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"cleared lifeScale", {0.5f, 0.5f,  0.0f,  0.0f,  0.5f,  0.03f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"depth clamps",     {0.5f, 0.5f,   0.0f,  0.0f,  0.5f,  0.03f, 0.0f, 0.0f, 0.02f, 5.0f, 0.0f, 1.0f, 2.99f, 3.0f, 0.0f, 0.0f}},
        {"dead keeps values", {0.3f, 0.3f,  1.0f,  2.0f,  0.0f,  1.0f, 0.5f, 0.5f, 0.02f,  7.0f, 0.0f, 0.05f, 0.2f, 0.1f, 0.3f, 0.4f}},
        {"negative life",    {0.3f, 0.3f,   1.0f,  2.0f, -0.2f,  1.0f, 0.5f, 0.5f, 0.02f,  7.0f, 0.0f, 1.3f, 0.2f, 0.1f, 0.3f, 0.4f}},
    };
    std::vector<Piece> pieces;
    for (const Case& c : cases)
        pieces.push_back(c.start);

    struct Setting {
        const char* name;
        SimUniforms u;
    };
    SimUniforms noFloor;
    noFloor.mFloor = 0.2f;
    SimUniforms noCollide;
    noCollide.mCollide = 0.0f;
    SimUniforms leaf;
    leaf.m = fx::kDebrisMaterials[2];
    leaf.dt = 1.0f / 15.0f;
    const Setting settings[] = {{"Solid", SimUniforms{}}, {"no ground", noFloor}, {"no collide", noCollide},
                                {"Leaf Paper at 15 fps", leaf}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const std::vector<Piece> result = simulate(pieces, setting.u);
        for (size_t i = 0; i < pieces.size(); ++i)
            expectPiece(result[i], referenceStep(pieces[i], setting.u), cases[i].what);
        for (size_t i = pieces.size(); i < 96; ++i)
            EXPECT_EQ(result[i].life, 0.0f);
    }
}

// [SECTION] The composite

namespace {

constexpr int kOutW = 64;
constexpr int kOutH = 36;

// The composite as one full-screen loop: every pixel visits every piece in
// index order and layers them itself. The reference the layered drawing is
// held to.
const std::string kLoopFS = std::string(R"GLSL(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform vec2 viewSize;
)GLSL") + fx::glsl::kDebrisShadeGlsl + fx::glsl::kDebrisLayeringGlsl + R"GLSL(
void main()
{
    vec2 at = gl_FragCoord.xy / viewSize;
    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    float floorShadow = 0.0;
    for (int i = 0; i < 96; ++i) {
        floorShadow = max(floorShadow, floorShadowAt(at, shadowSetup(i)));
        vec4 p0, p1, p2, p3, p4, p5, p6, p7, p8, p9;
        if (!setupPiece(i, p0, p1, p2, p3, p4, p5, p6, p7, p8, p9))
            continue;
        vec4 c;
        vec3 glow;
        bool inFront;
        if (!shadePiece(at, p0, p1, p2, p3, p4, p5, p6, p7, p8, p9, c, glow, inFront))
            continue;
        if (inFront) {
            glowF += glow;
            front = c + front * (1.0 - c.a);
        } else {
            glowB += glow;
            back = c + back * (1.0 - c.a);
        }
    }
    fragColor = layered(texture(fxTex, at), front, back, glowF, glowB, floorShadow);
}
)GLSL";

// How the bench draws the pieces.
enum class Draw {
    Layers,       // quads into the layers, then the resolve, as the pipeline draws them
    Uniform,      // the same with the build that takes the row as uniforms
    Loop,         // the full-screen loop
    WholeOutput,  // Layers with every piece drawn over the whole output
};

// A row build's vertex text with the pieces' boxes left out: every piece
// then covers the whole output.
std::string wholeOutputVertexText(const fx::DebrisMaterial& m)
{
    std::string text = fx::glsl::debrisPieceVertexSource(m);
    const std::string call = "if (pieceBox(";
    const size_t at = text.find(call);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, call.size(), "if (false && pieceBox(");
    return text;
}

struct CompositeBench {
    int width;
    int height;
    std::array<ffglex::ShaderProgram, fx::kDebrisMaterialCount> rowBuilds;
    std::array<ffglex::ShaderProgram, fx::kDebrisMaterialCount> wholeOutputBuilds;
    ffglex::ShaderProgram uniformBuild;
    ffglex::ShaderProgram shadowProgram;
    ffglex::ShaderProgram bandShadowProgram;  // each shadow over the whole floor band
    bool bandShadows = false;                 // render draws the shadows with it
    // render takes every tile as reached: it resolves the layers over the
    // whole output.
    bool wholeLayers = false;
    // The resolve reads the effect's picture as a smaller one, scaled up.
    bool scaledResolve = false;
    std::array<ffglex::ShaderProgram, fx::glsl::kDebrisTileBuilds> tilePrograms;  // at fx::glsl::debrisTileIndex
    ffglex::RenderTarget coverage;
    ffglex::ShaderProgram loopProgram;
    ffglex::ScreenQuad quad;
    ffglex::RenderTarget out;
    std::array<ffglex::RenderTarget, 4> layers;
    ffglex::MultiTargetFramebuffer layerFramebuffer;
    GLuint effect = 0;  // left half opaque grey, right half transparent
    GLuint atlas = 0;   // every cell an opaque red-brown

    // The output is 8-bit unless another format is asked for.
    explicit CompositeBench(int w = kOutW, int h = kOutH, GLenum outFormat = GL_RGBA8) : width(w), height(h)
    {
        for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
            const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
            EXPECT_TRUE(rowBuilds[row].compile(fx::glsl::debrisPieceVertexSource(m),
                                               fx::glsl::debrisCompositeSource(m)));
            EXPECT_TRUE(wholeOutputBuilds[row].compile(wholeOutputVertexText(m), fx::glsl::debrisCompositeSource(m)));
        }
        EXPECT_TRUE(uniformBuild.compile(fx::glsl::kDebrisPieceVS.data(), fx::glsl::kDebrisRenderFS.data()));
        EXPECT_TRUE(shadowProgram.compile(fx::glsl::kDebrisShadowVS.data(), fx::glsl::kDebrisShadowFS.data()));
        std::string band = fx::glsl::kDebrisShadowVS.data();
        const size_t bound = band.find("if (!isnan(shadow.x)");
        EXPECT_NE(bound, std::string::npos);
        band.insert(bound + 4, "false && ");
        EXPECT_TRUE(bandShadowProgram.compile(band, fx::glsl::kDebrisShadowFS.data()));
        for (size_t index = 0; index < tilePrograms.size(); ++index)
            EXPECT_TRUE(tilePrograms[index].compile(fx::glsl::kDebrisTileVS, fx::glsl::debrisTileSourceAt(index)));
        EXPECT_TRUE(loopProgram.compile(fx::glsl::kQuadVS, kLoopFS));
        EXPECT_TRUE(quad.initialise());
        EXPECT_TRUE(out.create(width, height, outFormat));
        EXPECT_TRUE(coverage.create(fx::glsl::debrisTiles(width), fx::glsl::debrisTiles(height), GL_RG8));
        for (auto& layer : layers)
            EXPECT_TRUE(layer.create(width, height, GL_RGBA16F));
        EXPECT_TRUE(layerFramebuffer.create({layers[0].textureId(), layers[1].textureId(), layers[2].textureId(),
                                             layers[3].textureId()}));
        std::vector<uint8_t> picture(width * height * 4, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x) {
                uint8_t* p = &picture[(y * width + x) * 4];
                p[0] = p[1] = p[2] = 128;
                p[3] = 255;
            }
        effect = makeTexture(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, picture.data());
        std::vector<uint8_t> cells(384 * 256 * 4);
        for (size_t i = 0; i < cells.size(); i += 4) {
            cells[i] = 200;
            cells[i + 1] = 90;
            cells[i + 2] = 40;
            cells[i + 3] = 255;
        }
        atlas = makeTexture(384, 256, GL_RGBA8, GL_UNSIGNED_BYTE, cells.data());
    }
    ~CompositeBench()
    {
        glDeleteTextures(1, &effect);
        glDeleteTextures(1, &atlas);
        out.release();
        coverage.release();
        layerFramebuffer.release();
        for (auto& layer : layers)
            layer.release();
        quad.release();
        for (auto& build : rowBuilds)
            build.release();
        for (auto& build : wholeOutputBuilds)
            build.release();
        uniformBuild.release();
        shadowProgram.release();
        bandShadowProgram.release();
        for (auto& program : tilePrograms)
            program.release();
        loopProgram.release();
    }

    // Binds the effect, the atlas and the state and sets every uniform a
    // piece program may take.
    void sendInputs(ffglex::ShaderProgram& program, const std::array<GLuint, 4>& state, const fx::DebrisMaterial& m,
                    float ptime)
    {
        glUseProgram(program.programId());
        const std::pair<const char*, GLuint> inputs[] = {{"fxTex", effect}, {"atlasTex", atlas},
                                                         {"s0Tex", state[0]}, {"s1Tex", state[1]},
                                                         {"s2Tex", state[2]}, {"s3Tex", state[3]}};
        for (GLuint unit = 0; unit < 6; ++unit) {
            bindUnit(unit, inputs[unit].second);
            program.setUniformInt(inputs[unit].first, static_cast<int>(unit));
        }
        program.setUniform("viewSize", float(width), float(height));
        program.setUniform("lastDt", 1.0f / 30.0f);
        program.setUniform("aspect", float(width) / float(height));
        program.setUniform("ptime", ptime);
        program.setUniform("margin", 2.0f / float(height));
        program.setUniform("mLife", m.mLife);
        program.setUniform("mStretch", m.mStretch);
        program.setUniform("mExpand", m.mExpand);
        program.setUniform("mTwinkle", m.mTwinkle);
        program.setUniform("mAdditive", m.mAdditive);
        program.setUniform("mQuant", m.mQuant);
        program.setUniform("mFlutA", m.mFlutA);
        program.setUniform("mFlutW", m.mFlutW);
        program.setUniformInt("mShape", m.mShape);
    }

    hostkit::Image render(const std::vector<Piece>& pieces, const fx::DebrisMaterial& m, float ptime,
                          Draw draw = Draw::Layers)
    {
        const std::array<GLuint, 4> state = makeStateTextures(pieces);
        const bool glows = fx::debrisRowGlows(m);
        const bool glowsOnly = fx::debrisRowGlowsOnly(m);
        if (draw != Draw::Loop) {
            // The layers, as the pipeline fills them.
            static constexpr GLenum kAll[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                              GL_COLOR_ATTACHMENT3};
            static constexpr GLenum kShadows[] = {GL_NONE, GL_COLOR_ATTACHMENT3};
            const size_t row = static_cast<size_t>(&m - fx::kDebrisMaterials);
            ffglex::ShaderProgram& pieceProgram = draw == Draw::Uniform       ? uniformBuild
                                                  : draw == Draw::WholeOutput ? wholeOutputBuilds[row]
                                                                              : rowBuilds[row];
            ffglex::ShaderProgram& shadows = bandShadows ? bandShadowProgram : shadowProgram;
            // The tiles the shadows' and the pieces' quads reach: green
            // for the shadows and the pieces behind ("layer" 2), red for
            // those in front (3).
            const int tilesX = fx::glsl::debrisTiles(width), tilesY = fx::glsl::debrisTiles(height);
            glBindFramebuffer(GL_FRAMEBUFFER, coverage.framebufferId());
            glViewport(0, 0, tilesX, tilesY);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_COLOR_LOGIC_OP);
            glLogicOp(GL_SET);
            for (const auto& [program, layer] : {std::pair{&shadows, 2}, {&pieceProgram, 2}, {&pieceProgram, 3}}) {
                sendInputs(*program, state, m, ptime);
                program->setUniformInt("layer", layer);
                program->setUniform("coverScale", float(width) / float(tilesX * fx::glsl::kDebrisTileSize),
                                    float(height) / float(tilesY * fx::glsl::kDebrisTileSize));
                program->setUniform("coverGrow", fx::glsl::debrisCoverGrow(height));
                glColorMask(layer == 3, layer == 2, GL_FALSE, GL_FALSE);
                quad.drawInstanced(96);
            }
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glUseProgram(shadows.programId());
            shadows.setUniformInt("layer", 0);
            glLogicOp(GL_COPY);
            glDisable(GL_COLOR_LOGIC_OP);
            if (wholeLayers) {
                glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
            }

            glBindFramebuffer(GL_FRAMEBUFFER, layerFramebuffer.framebufferId());
            glViewport(0, 0, width, height);
            glDrawBuffers(4, kAll);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glUseProgram(pieceProgram.programId());
            {
                fx::ScopedLayerBlending blending;
                // The front layer with its glow, then the back (a row without
                // glow draws no glow, a row that glows only no layer).
                for (int layer : {1, 0}) {
                    const GLenum buffers[] = {glowsOnly    ? GLenum(GL_NONE)
                                              : layer == 1 ? GLenum(GL_COLOR_ATTACHMENT0)
                                                           : GLenum(GL_COLOR_ATTACHMENT1),
                                              !glows ? GLenum(GL_NONE)
                                              : layer == 1 ? GLenum(GL_COLOR_ATTACHMENT2)
                                                           : GLenum(GL_COLOR_ATTACHMENT3)};
                    glDrawBuffers(2, buffers);
                    pieceProgram.setUniformInt("layer", layer);
                    quad.drawInstanced(96 * fx::glsl::kDebrisQuadsPerPiece);
                }
                glUseProgram(shadows.programId());
                glDrawBuffers(2, kShadows);
                quad.drawInstanced(96);
                glDrawBuffers(4, kAll);
            }
            resolve(m);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, out.framebufferId());
            glViewport(0, 0, width, height);
            sendInputs(loopProgram, state, m, ptime);
            quad.draw();
        }
        glUseProgram(0);
        unbindUnits();
        glDeleteTextures(4, state.data());
        hostkit::Image image = hostkit::readFramebuffer(out.framebufferId(), width, height, hostkit::RowOrder::BottomUp);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return image;
    }

    // The resolve of the layers into the output, tile by tile.
    void resolve(const fx::DebrisMaterial& m)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, out.framebufferId());
        glViewport(0, 0, width, height);
        const GLuint inputs[] = {effect, layers[0].textureId(), layers[1].textureId(), layers[2].textureId(),
                                 layers[3].textureId()};
        const char* const names[] = {"fxTex", "frontTex", "backTex", "glowFTex", "glowBTex"};
        // Taken whole, every row reads the shadows.
        const int tilesY = fx::glsl::debrisTiles(height);
        const int shadowRows = wholeLayers ? tilesY : fx::glsl::debrisShadowRows(height);
        for (const fx::glsl::DebrisResolveDraw& draw :
             fx::glsl::debrisResolveDraws(m, tilesY, shadowRows)) {
            if (draw.firstRow >= draw.endRow)
                continue;
            ffglex::ShaderProgram& program = tilePrograms[fx::glsl::debrisTileIndex(draw.program, scaledResolve)];
            glUseProgram(program.programId());
            for (GLuint unit = 0; unit < 5; ++unit) {
                bindUnit(unit, inputs[unit]);
                program.setUniformInt(names[unit], static_cast<int>(unit));
            }
            program.setUniform("viewOrigin", 0.0f, 0.0f);
            // The tiles a piece in front reaches (reached 1), those only
            // what lies behind reaches (2), or the others (0), in the draw's
            // rows.
            bindUnit(6, coverage.textureId());
            program.setUniformInt("coverTex", 6);
            program.setUniformInt("tilesX", fx::glsl::debrisTiles(width));
            program.setUniform("tileSize", float(fx::glsl::kDebrisTileSize));
            program.setUniform("viewSize", float(width), float(height));
            program.setUniformInt("reached", draw.reached);
            glUniform2i(glGetUniformLocation(program.programId(), "tileRows"), draw.firstRow, draw.endRow);
            quad.drawInstanced(fx::glsl::debrisTiles(width) * draw.endRow);
        }
        glUseProgram(0);
        unbindUnits();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The output of the last resolve, as floats.
    std::vector<float> outValues() const
    {
        std::vector<float> values(static_cast<size_t>(width) * height * 4);
        glBindTexture(GL_TEXTURE_2D, out.textureId());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, values.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return values;
    }

    // The four layers of the last render that drew them, as floats.
    std::vector<float> layerValues() const
    {
        std::vector<float> values(static_cast<size_t>(width) * height * 4 * layers.size());
        for (size_t k = 0; k < layers.size(); ++k) {
            glBindTexture(GL_TEXTURE_2D, layers[k].textureId());
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, &values[k * values.size() / layers.size()]);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return values;
    }
};

// One live piece (index 5, the others dead) at uv (x, y) and depth z.
std::vector<Piece> onePiece(float x, float y, float z, float life = 0.8f, float size = 0.07f)
{
    std::vector<Piece> pieces(6, Piece{});
    pieces[5] = Piece{x, y, 0.0f, 0.0f, life, 0.0f, 0.0f, 0.0f, size, 1.0f, 0.0f, 1.0f, z, 0.0f, 0.0f, 0.0f};
    return pieces;
}

// How randomBigPiece draws: the ranges of x, life and size, and whether every
// fourth piece falls straight (no vertical speed).
struct BigPieceDraw {
    float xLo, xHi;
    float lifeLo;
    float sizeLo;
    bool stillEveryFourth;
};

// Case n of a single big piece (index 5) at a random place, depth, stage of
// life and size, turned, tilted and moving; every third one without
// horizontal speed.
std::vector<Piece> randomBigPiece(std::mt19937& rng, int n, const BigPieceDraw& d)
{
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<Piece> pieces = onePiece(uniform(d.xLo, d.xHi), uniform(0.02f, 0.9f), uniform(-0.8f, 1.5f),
                                         uniform(d.lifeLo, 1.0f), uniform(d.sizeLo, 0.3f));
    Piece& p = pieces[5];
    p.velX = n % 3 == 0 ? 0.0f : uniform(-3.0f, 3.0f);
    p.velY = d.stillEveryFourth && n % 4 == 0 ? 0.0f : uniform(-3.0f, 3.0f);
    p.angle = uniform(-3.2f, 3.2f);
    p.tilt = uniform(-3.2f, 3.2f);
    p.phase = uniform(0.0f, 97.0f);
    return pieces;
}

// A clock at which the digital square of piece 5 is not flickered away.
float steadyClock()
{
    for (float t = 0.3f;; t += 1.0f / 15.0f)
        if (h21(5.0f, std::floor(t * 15.0f)) >= 0.18f)
            return t;
}

int differing(const hostkit::Image& a, const hostkit::Image& b)
{
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 1) {
                ++count;
                break;
            }
    return count;
}

// Largest alpha and number of changed pixels within `radius` of (cx, cy).
int maxAlphaNear(const hostkit::Image& image, int cx, int cy, int radius)
{
    int best = 0;
    for (int y = std::max(0, cy - radius); y <= std::min(image.height - 1, cy + radius); ++y)
        for (int x = std::max(0, cx - radius); x <= std::min(image.width - 1, cx + radius); ++x)
            best = std::max(best, int(image.pixel(x, y)[3]));
    return best;
}

int changedNear(const hostkit::Image& a, const hostkit::Image& b, int cx, int cy, int radius)
{
    int count = 0;
    for (int y = std::max(0, cy - radius); y <= std::min(a.height - 1, cy + radius); ++y)
        for (int x = std::max(0, cx - radius); x <= std::min(a.width - 1, cx + radius); ++x)
            count += std::memcmp(a.pixel(x, y), b.pixel(x, y), 4) != 0;
    return count;
}

int differingBytes(const hostkit::Image& a, const hostkit::Image& b)
{
    int count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += a.pixels[i] != b.pixels[i];
    return count;
}

int largestDifference(const hostkit::Image& a, const hostkit::Image& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

int invalidPremultiplied(const hostkit::Image& image)
{
    int count = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint8_t a = image.pixels[i + 3];
        count += image.pixels[i] > a || image.pixels[i + 1] > a || image.pixels[i + 2] > a;
    }
    return count;
}

}  // namespace

TEST(DebrisComposite, EveryShapeDrawsInItsLayer)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench;
    const float ptime = steadyClock();
    const hostkit::Image plain = bench.render({}, fx::kDebrisMaterials[0], ptime);
    ASSERT_EQ(invalidPremultiplied(plain), 0);
    // No piece: the effect's picture unchanged.
    EXPECT_EQ(plain.pixel(10, 18)[3], 255);
    EXPECT_EQ(plain.pixel(10, 18)[0], 128);
    EXPECT_EQ(plain.pixel(50, 18)[3], 0);

    const int cxRight = int(0.75f * kOutW), cxLeft = int(0.25f * kOutW), cy = kOutH / 2;
    std::map<int, hostkit::Image> byShape;
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        SCOPED_TRACE(::testing::Message() << "material row " << row << ", shape " << m.mShape);

        // Behind the subject, where the effect is transparent: visible.
        const hostkit::Image behindClear = bench.render(onePiece(0.75f, 0.5f, 0.0f), m, ptime);
        EXPECT_EQ(invalidPremultiplied(behindClear), 0);
        EXPECT_GT(maxAlphaNear(behindClear, cxRight, cy, 6), 40);
        // Only near the piece; the opaque half is untouched.
        for (int y = 0; y < kOutH; ++y)
            for (int x = 0; x < kOutW / 2 - 1; ++x)
                ASSERT_EQ(std::memcmp(behindClear.pixel(x, y), plain.pixel(x, y), 4), 0) << x << "," << y;
        EXPECT_EQ(behindClear.pixel(kOutW - 2, kOutH - 2)[3], 0);

        // Behind an opaque effect: covered completely.
        const hostkit::Image behindOpaque = bench.render(onePiece(0.25f, 0.5f, 0.0f), m, ptime);
        EXPECT_EQ(differing(behindOpaque, plain), 0);

        // Flying at the camera over an opaque effect: drawn on top.
        const hostkit::Image inFront = bench.render(onePiece(0.25f, 0.5f, -0.5f), m, ptime);
        EXPECT_EQ(invalidPremultiplied(inFront), 0);
        EXPECT_GT(changedNear(inFront, plain, cxLeft, cy, 6), 0);

        // A dead piece draws nothing.
        const hostkit::Image dead = bench.render(onePiece(0.75f, 0.5f, -0.5f, 0.0f), m, ptime);
        EXPECT_EQ(differing(dead, plain), 0);

        byShape.emplace(m.mShape, behindClear);
    }
    // Each shape has its own look.
    ASSERT_EQ(byShape.size(), 9u);
    for (auto a = byShape.begin(); a != byShape.end(); ++a)
        for (auto b = std::next(a); b != byShape.end(); ++b)
            EXPECT_GT(differing(a->second, b->second), 0) << "shapes " << a->first << " and " << b->first;
}

TEST(DebrisComposite, LivePieceNearTheFloorCastsAContactShadow)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench;
    const fx::DebrisMaterial& solid = fx::kDebrisMaterials[1];
    const int x = int(0.75f * kOutW);
    const hostkit::Image live = bench.render(onePiece(0.75f, 0.1f, 0.0f, 0.8f, 0.06f), solid, 0.3f);
    const hostkit::Image dead = bench.render(onePiece(0.75f, 0.1f, 0.0f, 0.0f, 0.06f), solid, 0.3f);
    // Row 0 lies at uv.y = 0.014, inside the floor band and outside the
    // piece's own outline.
    EXPECT_GT(live.pixel(x, 0)[3], 10);
    EXPECT_EQ(live.pixel(x, 0)[0], 0);  // a shadow is black
    EXPECT_EQ(dead.pixel(x, 0)[3], 0);
    // Far beside the piece: no shadow.
    EXPECT_EQ(live.pixel(kOutW - 1, 0)[3], 0);
}

namespace {

// Random pieces of every kind: alive, dying and dead; near, far and behind;
// fast and still; near the floor and off the frame.
std::vector<Piece> randomPieces(uint32_t seed, const fx::DebrisMaterial& m)
{
    std::mt19937 rng(seed);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<Piece> pieces(96);
    for (Piece& p : pieces) {
        p.posX = uniform(-0.15f, 1.15f);
        p.posY = rng() % 4 == 0 ? uniform(0.0f, 0.2f) : uniform(-0.1f, 1.25f);
        p.velX = rng() % 3 == 0 ? 0.0f : uniform(-2.0f, 2.0f);
        p.velY = uniform(-2.0f, 2.0f);
        p.life = uniform(-0.2f, 1.0f);
        p.grav = uniform(0.0f, 5.0f);
        p.angle = uniform(-6.0f, 6.0f);
        p.spin = uniform(-5.0f, 5.0f);
        // Beyond the size range too: big pieces cross many tiles, so a list
        // that leaves out too much shows.
        p.size = uniform(m.mSizeMin * 0.4f, m.mSizeMax * 6.0f);
        p.phase = uniform(0.0f, 97.0f);
        p.spawned = 0.0f;
        p.lifeScale = uniform(0.6f, 1.4f);
        p.z = uniform(-1.1f, 3.0f);
        p.vz = 0.0f;
        p.tilt = uniform(-3.2f, 3.2f);
        p.tiltSpeed = 0.0f;
    }
    return pieces;
}

}  // namespace

// Share of bytes that differ by more than `tolerance`.
double shareBeyond(const hostkit::Image& a, const hostkit::Image& b, int tolerance)
{
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += std::abs(int(a.pixels[i]) - int(b.pixels[i])) > tolerance;
    return double(count) / double(a.pixels.size());
}

// Drawn as quads into layers, the pieces give the picture the full loop
// gives: the layers hold half floats, so a colour may round one step of the
// 8-bit output differently, and where many pieces overlap two steps. The
// build for one material row is the build that takes the row as uniforms
// with the values compiled in; the compiler may fold them (the flutter
// amplitude over its rate, for one), which also rounds differently at most
// one step.
TEST(DebrisComposite, LayersGiveThePictureOfTheFullLoop)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench(256, 144);
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(::testing::Message() << "material row " << row << ", seed " << seed);
            const std::vector<Piece> pieces = randomPieces(seed * 7919u + static_cast<uint32_t>(row), m);
            const hostkit::Image loop = bench.render(pieces, m, 0.4f, Draw::Loop);
            const hostkit::Image uniform = bench.render(pieces, m, 0.4f, Draw::Uniform);
            const hostkit::Image built = bench.render(pieces, m, 0.4f, Draw::Layers);
            EXPECT_LE(largestDifference(loop, uniform), 2);
            EXPECT_LT(shareBeyond(loop, uniform, 1), 0.001);
            EXPECT_LE(largestDifference(uniform, built), 1) << differingBytes(uniform, built) << " bytes differ";
            EXPECT_GT(differing(loop, bench.render({}, m, 0.4f, Draw::Loop)), 0) << "some piece shows";
        }
    }
}

// A piece's quad holds every pixel the piece changes: single big pieces of
// every material, at every stage of life, turned, tilted, fluttering and
// moving, drawn alone, give the picture of the full loop.
TEST(DebrisComposite, QuadsHoldEveryPixelABigPieceChanges)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench(128, 72);
    std::mt19937 rng(20240601u);
    int shown = 0;
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (int n = 0; n < 24; ++n) {
            const std::vector<Piece> pieces = randomBigPiece(rng, n, {0.1f, 0.9f, 0.01f, 0.05f, false});
            const float ptime = steadyClock();
            const hostkit::Image loop = bench.render(pieces, m, ptime, Draw::Loop);
            const hostkit::Image quads = bench.render(pieces, m, ptime, Draw::Uniform);
            EXPECT_LE(largestDifference(loop, quads), 1) << "material row " << row << ", piece " << n;
            shown += differingBytes(loop, bench.render({}, m, ptime, Draw::Loop)) > 0;
        }
    }
    EXPECT_GT(shown, 100) << "most pieces must show for the check to mean anything";
}

// The layers of the pieces drawn over their quads against those of the
// pieces drawn over the whole output: true when something was drawn. A
// difference fails the calling test.
bool layersMatchTheWholeOutput(CompositeBench& bench, const std::vector<Piece>& pieces, const fx::DebrisMaterial& m,
                               const std::string& what)
{
    const float ptime = steadyClock();
    bench.render(pieces, m, ptime, Draw::Layers);
    const std::vector<float> quads = bench.layerValues();
    bench.render(pieces, m, ptime, Draw::WholeOutput);
    const std::vector<float> whole = bench.layerValues();
    size_t differing = 0;
    float largest = 0.0f;
    bool any = false;
    for (size_t i = 0; i < quads.size(); ++i) {
        differing += quads[i] != whole[i];
        largest = std::max(largest, std::abs(quads[i] - whole[i]));
        any = any || whole[i] != 0.0f;
    }
    EXPECT_EQ(differing, 0u) << what << ": largest difference " << largest;
    return any;
}

// The quads leave out only pixels where the piece adds nothing: drawn over
// the whole output instead, every piece gives the same layers to the last
// bit. Single big pieces of every material at every stage of life, turned,
// tilted and moving (where a gas cloud's reach follows its life and growth,
// and an octagon replaces the box: for a gas cloud one of its own, cut to
// where its lobes and its motion blur take it), and whole random sets.
TEST(DebrisComposite, QuadsLeaveOutOnlyPixelsThePieceSkips)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench(128, 72);
    std::mt19937 rng(20261214u);
    int shown = 0;
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (int n = 0; n < 27; ++n) {
            const std::vector<Piece> pieces = n < 24 ? randomBigPiece(rng, n, {0.0f, 1.0f, 0.005f, 0.02f, true})
                                                     : randomPieces(static_cast<uint32_t>(row * 31 + n), m);
            shown += layersMatchTheWholeOutput(bench, pieces, m,
                                               "material row " + std::to_string(row) + ", case " + std::to_string(n));
        }
    }
    EXPECT_GT(shown, 200) << "most cases must draw something for the check to mean anything";
}

// The gas cloud's and the leaf's own octagons, on an output where the two
// pixels of slack are small beside the pieces, so that a side a few per
// cent too far in shows. The first leaves are big, lie still and, after
// their flutter, face on and along one of the octagon's directions, where
// its sides touch their long edges.
TEST(DebrisComposite, ShapesOwnOctagonsLeaveOutOnlyPixelsThePieceSkips)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench(960, 540);
    std::mt19937 rng(20270102u);
    int shown = 0;
    for (const int row : {2, 5}) {  // Leaf Paper, Gas Fire
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (int n = 0; n < 40; ++n) {
            std::vector<Piece> pieces = randomBigPiece(rng, n, {0.2f, 0.8f, 0.05f, 0.1f, true});
            if (row == 2 && n < 16) {
                Piece& p = pieces[5];
                const float age = (1.0f - p.life) * m.mLife;
                p.velX = p.velY = 0.0f;
                p.angle = static_cast<float>(n % 8) * 0.78539816f - 0.7f * std::sin(m.mFlutW * age + p.phase * 1.3f);
                p.tilt = -0.9f * std::sin(m.mFlutW * 0.7f * age + p.phase);  // face on
                p.size = 0.3f;
            }
            shown += layersMatchTheWholeOutput(bench, pieces, m,
                                               "material row " + std::to_string(row) + ", case " + std::to_string(n));
        }
    }
    EXPECT_GT(shown, 60) << "most cases must draw something for the check to mean anything";
}

// The output of the pieces resolved tile by tile and with every layer taken
// at every pixel, and the tiles the first render reached (two bytes a tile:
// red a piece in front, green one behind or a shadow).
struct TiledAndWhole {
    std::vector<float> tiles;
    std::vector<float> whole;
    std::vector<uint8_t> reached;

    size_t differing() const
    {
        size_t count = 0;
        for (size_t i = 0; i < tiles.size(); ++i)
            count += tiles[i] != whole[i];
        return count;
    }
};

TiledAndWhole renderTiledAndWhole(CompositeBench& bench, const std::vector<Piece>& pieces,
                                  const fx::DebrisMaterial& m)
{
    TiledAndWhole out;
    bench.wholeLayers = false;
    bench.render(pieces, m, steadyClock(), Draw::Layers);
    out.tiles = bench.outValues();
    const size_t tileCount =
        static_cast<size_t>(fx::glsl::debrisTiles(bench.width) * fx::glsl::debrisTiles(bench.height));
    out.reached.resize(2 * tileCount);
    glBindTexture(GL_TEXTURE_2D, bench.coverage.textureId());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, out.reached.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    bench.wholeLayers = true;
    bench.render(pieces, m, steadyClock(), Draw::Layers);
    out.whole = bench.outValues();
    return out;
}

// The resolve takes the layers only on the tiles the quads of a piece or a
// shadow reach, the front layer only where a piece in front reaches, and the
// picture alone elsewhere: to the last bit of a float output the same as
// taking every layer at every pixel, for single big pieces anywhere and for
// random sets, on an output that is not a whole number of tiles in either
// axis.
TEST(DebrisComposite, TilesLeaveOutOnlyPixelsNoPieceReaches)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench(400, 225, GL_RGBA32F);
    std::mt19937 rng(20261215u);
    int both = 0;
    int behindOnly = 0;
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (int n = 0; n < 14; ++n) {
            const std::vector<Piece> pieces = n < 12 ? randomBigPiece(rng, n, {0.0f, 1.0f, 0.005f, 0.005f, true})
                                                     : randomPieces(static_cast<uint32_t>(row * 37 + n), m);
            const TiledAndWhole out = renderTiledAndWhole(bench, pieces, m);
            EXPECT_EQ(out.differing(), 0u) << "material row " << row << ", case " << n;
            // Tiles reached and not in the picture, and some reached only by
            // what lies behind, for the check to mean anything.
            const size_t tileCount = out.reached.size() / 2;
            size_t set = 0;
            for (size_t t = 0; t < tileCount; ++t) {
                set += out.reached[2 * t] != 0 || out.reached[2 * t + 1] != 0;
                behindOnly += out.reached[2 * t] == 0 && out.reached[2 * t + 1] != 0;
            }
            both += set > 0 && set < tileCount;
        }
    }
    EXPECT_GT(both, 100) << "most cases must reach some tiles and leave others";
    EXPECT_GT(behindOnly, 1000) << "many tiles must be reached only by what lies behind";
}

// Above the floor band the resolve of a row without glow leaves the shadows
// out: on an output so tall that the band's top lies in the second row of
// tiles, big pieces on the floor of rows without glow, in front and behind,
// give the same output as the layers taken whole, shadows and all.
TEST(DebrisComposite, ShadowsShowUpToTheTopOfTheFloorBand)
{
    ASSERT_TRUE(glReady());
    const int height = 1000;  // the band ends at 80 pixels, in the second row
    ASSERT_EQ(fx::glsl::debrisShadowRows(height), 2);
    CompositeBench bench(192, height, GL_RGBA32F);
    for (const int row : {0, 1, 7}) {  // Fragment, Solid, Sand Dust
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (const float z : {-0.5f, 0.5f}) {
            // A piece resting on the floor, its outline beside the column
            // read below, under another one high up so that the tiles above
            // the band are drawn too.
            std::vector<Piece> pieces = onePiece(0.3f, 0.12f, z, 0.8f, 0.12f);
            pieces[4] = Piece{0.1f, 0.6f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f, z, 0.0f, 0.0f, 0.0f};
            const TiledAndWhole out = renderTiledAndWhole(bench, pieces, m);
            EXPECT_EQ(out.differing(), 0u) << "material row " << row << ", z " << z;
            // The shadow reaches into the second row of tiles.
            float shadowAbove = 0.0f;
            for (int y = fx::glsl::kDebrisTileSize; y < 80; ++y)
                for (int x = 0; x < bench.width; ++x)
                    shadowAbove = std::max(shadowAbove, out.whole[(static_cast<size_t>(y) * bench.width + x) * 4 + 3]);
            EXPECT_GT(shadowAbove, 0.01f) << "material row " << row << ", z " << z;
        }
    }
}

// An effect's picture of the output's size is read texel by texel: the
// texel that a bilinear read at the pixel's centre, as of a smaller picture
// scaled up, gives as well.
TEST(DebrisComposite, PictureOfTheOutputsSizeIsReadTexelByTexel)
{
    ASSERT_TRUE(glReady());
    const int width = 403, height = 227;  // tiles cut at both far edges
    CompositeBench bench(width, height);
    // A picture that changes from pixel to pixel both ways, partly see-through.
    std::vector<uint8_t> picture(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &picture[static_cast<size_t>((y * width + x) * 4)];
            p[3] = (x / 7 + y / 5) % 2 ? 255 : 140;
            p[0] = static_cast<uint8_t>((x * 5 % 256) * p[3] / 255);
            p[1] = static_cast<uint8_t>((y * 9 % 256) * p[3] / 255);
            p[2] = static_cast<uint8_t>(((x + y) * 3 % 256) * p[3] / 255);
        }
    glDeleteTextures(1, &bench.effect);
    bench.effect = makeTexture(width, height, GL_RGBA8, GL_UNSIGNED_BYTE, picture.data());
    std::mt19937 rng(20261214u);
    for (const int row : {0, 5, 6}) {  // plain, gas with glow, glints
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        const std::vector<Piece> pieces = randomPieces(static_cast<uint32_t>(rng()), m);
        std::vector<float> reads[2];
        for (const bool scaled : {false, true}) {
            bench.scaledResolve = scaled;
            bench.render(pieces, m, steadyClock(), Draw::Layers);
            reads[scaled] = bench.outValues();
        }
        float largest = 0.0f;
        for (size_t i = 0; i < reads[0].size(); ++i)
            largest = std::max(largest, std::abs(reads[0][i] - reads[1][i]));
        EXPECT_LE(largest, 1.0f / 255.0f + 1e-6f) << "material row " << row;
    }
}

// A shadow's quad leaves out only what lies below its cut, 0.5 exp(-16): the
// layers with each shadow drawn over the whole floor band differ from the
// pipeline's by no more, in the floor shadow alone.
TEST(DebrisComposite, ShadowQuadsLeaveOutOnlyWhatLiesBelowTheirCut)
{
    ASSERT_TRUE(glReady());
    CompositeBench bench(256, 144);
    // 0.5 exp(-16), 5.6e-8, as the layers hold it: a half float's smallest step.
    const float cut = std::ldexp(1.0f, -24);
    int shadowed = 0;
    for (int row : {1, 6, 8}) {
        const fx::DebrisMaterial& m = fx::kDebrisMaterials[row];
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            std::vector<Piece> pieces = randomPieces(seed * 104729u + static_cast<uint32_t>(row), m);
            for (size_t i = 0; i < pieces.size(); i += 2)
                pieces[i].posY = 0.03f + 0.002f * float(i % 7);  // resting on the floor
            bench.bandShadows = false;
            bench.render(pieces, m, 0.4f, Draw::Layers);
            const std::vector<float> quads = bench.layerValues();
            bench.bandShadows = true;
            bench.render(pieces, m, 0.4f, Draw::Layers);
            const std::vector<float> band = bench.layerValues();
            const size_t shadowAlpha = 3 * quads.size() / 4 + 3;  // the glow behind's alpha
            float largest = 0.0f;
            size_t elsewhere = 0;
            for (size_t i = 0; i < quads.size(); ++i) {
                if (i >= shadowAlpha && (i - shadowAlpha) % 4 == 0) {
                    largest = std::max(largest, std::abs(quads[i] - band[i]));
                    shadowed += band[i] > 0.01f;
                } else {
                    elsewhere += quads[i] != band[i];
                }
            }
            EXPECT_LE(largest, cut) << "material row " << row << ", seed " << seed;
            EXPECT_EQ(elsewhere, 0u) << "material row " << row << ", seed " << seed;
        }
    }
    EXPECT_GT(shadowed, 1000) << "the cases must cast shadows for the check to mean anything";
}
