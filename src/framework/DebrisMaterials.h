#pragma once
// The ten debris materials, in the order of the "Material" labels after
// "None" and "Auto". Each field feeds the debris uniform of the same name;
// `collide` is a factor on the "Collide" parameter.

#include <algorithm>
#include <cstdint>

namespace fx {

struct DebrisMaterial {
    float mG;         // gravity; 0 up to 0.5 floats (small random gravity), negative rises
    float mTau;       // drag time constant, seconds
    float mInherit;   // share of the subject's velocity a piece takes along
    float mPop;       // strength of the outward kick
    float mSpin;      // spin rate
    float mFlutA;     // flutter amplitude
    float mFlutW;     // flutter angular frequency
    float mStretch;   // stretch along the motion
    float mExpand;    // growth over life
    float mTwinkle;   // brightness flicker
    float mAdditive;  // share drawn as glow
    float mLife;      // life, seconds
    float mSizeMin;   // size range (half-extent, picture heights)
    float mSizeMax;
    float mSpawn;     // spawn-rate factor
    float mDrip;      // whether slow drips form on undersides
    float mQuant;     // snapping to a pixel grid
    float mTurb;      // random turbulence
    int32_t mShape;   // 0 chunk, 1 cut polygon, 2 leaf, 3 droplet, 4 gas, 5 glint, 6 spark, 7 grain, 8 digital
    float mSizeBy;    // how fast moves change the size (positive bigger, negative smaller)
    float mRest;      // restitution
    float mFric;      // friction
    float collide;    // whether the material collides at all
};

inline constexpr int kDebrisMaterialCount = 10;

// clang-format off
inline constexpr DebrisMaterial kDebrisMaterials[kDebrisMaterialCount] = {
    //  mG    mTau  mInh  mPop  mSpin mFlA  mFlW mStr  mExp mTwk mAdd mLife mSzMin  mSzMax mSpwn mDrp mQnt mTurb shp mSzBy mRest mFric coll
    {0.03f, 0.3f,  2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f,  0,  0.3f, 0.25f, 0.4f,  1.0f},  // Fragment
    {4.9f,  2.5f,  1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f,  1,  1.0f, 0.45f, 0.3f,  1.0f},  // Solid
    {4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f,  2,  0.5f, 0.1f,  0.6f,  1.0f},  // Leaf Paper
    {4.9f,  1.5f,  1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f,  3, -1.0f, 0.05f, 0.25f, 1.0f},  // Water
    {4.9f,  0.9f,  0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f,  3, -0.5f, 0.0f,  0.9f,  1.0f},  // Viscous
    {-0.9f, 0.45f, 0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4,  1.0f, 0.0f,  0.05f, 1.0f},  // Gas Fire
    {0.0f,  0.35f, 0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5,  0.0f, 0.0f,  0.0f,  0.0f},  // Light
    {2.2f,  0.7f,  1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f,  6, -0.3f, 0.5f,  0.2f,  1.0f},  // Sparks
    {4.9f,  0.22f, 1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7,  0.0f, 0.2f,  0.5f,  1.0f},  // Sand Dust
    {3.0f,  0.6f,  1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f,  8,  0.5f, 0.3f,  0.3f,  1.0f},  // Digital
};
// clang-format on

// Whether a row's pieces give off glow (gas with an additive share, glints,
// sparks).
constexpr bool debrisRowGlows(const DebrisMaterial& row)
{
    return row.mShape == 5 || row.mShape == 6 || (row.mShape == 4 && row.mAdditive > 0.0f);
}

// Whether a row's pieces give off all they show as glow (glints and sparks,
// whose emissive share is whole): what they put over their layers is zero,
// so the layers keep what they were cleared to and only the glow counts.
constexpr bool debrisRowGlowsOnly(const DebrisMaterial& row)
{
    return row.mShape == 5 || row.mShape == 6;
}

// The table row for a "Material" option index: 0 "None" and 1 "Auto" take
// the effect's default material, every later label its own row; anything
// outside the table is clamped to it.
constexpr int debrisMaterialRow(int materialIndex, int defaultMaterial)
{
    const int row = materialIndex > 1 ? materialIndex - 2 : defaultMaterial;
    return std::clamp(row, 0, kDebrisMaterialCount - 1);
}

}  // namespace fx
