// The debris materials: for each, the label the `Material` option shows and
// one row of tuning values, each a uniform of the debris programs; and the
// choice of row from the option's value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyrfx {

// The pieces' shapes, each with its own shading.
enum DebrisShape : int32_t {
  kDebrisFlake = 0,    // ragged rim, lit
  kDebrisPolygon = 1,  // of 3 to 5 sides with a lit cut edge, shiny
  kDebrisLeaf = 2,     // with a midrib, seen narrow across its tilt
  kDebrisDrop = 3,     // a glassy sphere stretched along its motion
  kDebrisCloud = 4,    // three rolling lobes, partly light
  kDebrisGlow = 5,     // light with a four-pointed cross
  kDebrisSpark = 6,    // a cooling streak of light
  kDebrisGrain = 7,
  kDebrisPixel = 8,    // a blinking square with a darker rim, shiny
};

// Positions, sizes and gravity are in the
// picture's texture coordinates (size in picture heights), times in seconds.
struct DebrisPreset {
  float mG;        // gravity; 0..0.5 means a light random fall, negative rises
  float mTau;      // air drag time constant
  float mInherit;  // share of the body's velocity a piece takes along
  float mPop;      // outward kick off the body's edge
  float mSpin;     // spin and tumble
  float mFlutA;    // flutter amplitude
  float mFlutW;    // flutter angular frequency
  float mStretch;  // stretch along the motion
  float mExpand;   // growth over life
  float mTwinkle;  // flicker
  float mAdditive;  // share drawn as added light
  float mLife;      // life time
  float mSizeMin;
  float mSizeMax;
  float mSpawn;  // spawn rate factor
  float mDrip;   // > 0: slow, down-facing edges drip
  float mQuant;  // > 0.5: pieces snap to a pixel grid
  float mTurb;   // turbulence
  int32_t mShape;  // shape and shading model: a DebrisShape
  float mSizeBy;   // how the strength of the move sets the size (negative: smaller)
  float mRest;     // restitution
  float mFric;     // friction
  float mCollide;  // collision strength
};

// A material of the `Material` option: its label and its row of values.
struct DebrisMaterial {
  const char* label;
  DebrisPreset preset;
};

// The materials in the order of the option's labels, which begin with
// "None" and "Auto" (kFirstMaterialOption is the first row's value).
inline constexpr DebrisMaterial kDebrisMaterials[] = {
    {"Fragment", [] {
       DebrisPreset p{};
       p.mG = 0.03f;
       p.mTau = 0.3f;
       p.mInherit = 2.f;
       p.mPop = 0.13f;
       p.mSpin = 3.5f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 1.8f;
       p.mSizeMin = 0.012f;
       p.mSizeMax = 0.034f;
       p.mSpawn = 1.f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisFlake;
       p.mSizeBy = 0.3f;
       p.mRest = 0.25f;
       p.mFric = 0.4f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Solid", [] {
       DebrisPreset p{};
       p.mG = 4.9f;
       p.mTau = 2.5f;
       p.mInherit = 1.2f;
       p.mPop = 0.35f;
       p.mSpin = 6.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 2.2f;
       p.mSizeMin = 0.012f;
       p.mSizeMax = 0.03f;
       p.mSpawn = 1.f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisPolygon;
       p.mSizeBy = 1.f;
       p.mRest = 0.45f;
       p.mFric = 0.3f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Leaf Paper", [] {
       DebrisPreset p{};
       p.mG = 4.9f;
       p.mTau = 0.09f;
       p.mInherit = 1.4f;
       p.mPop = 0.2f;
       p.mSpin = 1.5f;
       p.mFlutA = 0.28f;
       p.mFlutW = 5.f;
       p.mStretch = 0.f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 3.f;
       p.mSizeMin = 0.016f;
       p.mSizeMax = 0.032f;
       p.mSpawn = 1.f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisLeaf;
       p.mSizeBy = 0.5f;
       p.mRest = 0.1f;
       p.mFric = 0.6f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Water", [] {
       DebrisPreset p{};
       p.mG = 4.9f;
       p.mTau = 1.5f;
       p.mInherit = 1.3f;
       p.mPop = 0.45f;
       p.mSpin = 0.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.12f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 1.4f;
       p.mSizeMin = 0.004f;
       p.mSizeMax = 0.012f;
       p.mSpawn = 2.2f;
       p.mDrip = 1.f;
       p.mQuant = 0.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisDrop;
       p.mSizeBy = -1.f;
       p.mRest = 0.05f;
       p.mFric = 0.25f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Viscous", [] {
       DebrisPreset p{};
       p.mG = 4.9f;
       p.mTau = 0.9f;
       p.mInherit = 0.9f;
       p.mPop = 0.15f;
       p.mSpin = 0.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.25f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 1.6f;
       p.mSizeMin = 0.008f;
       p.mSizeMax = 0.022f;
       p.mSpawn = 1.f;
       p.mDrip = 1.f;
       p.mQuant = 0.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisDrop;
       p.mSizeBy = -0.5f;
       p.mRest = 0.f;
       p.mFric = 0.9f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Gas Fire", [] {
       DebrisPreset p{};
       p.mG = -0.9f;
       p.mTau = 0.45f;
       p.mInherit = 0.8f;
       p.mPop = 0.1f;
       p.mSpin = 0.8f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.f;
       p.mExpand = 2.2f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.5f;
       p.mLife = 2.f;
       p.mSizeMin = 0.02f;
       p.mSizeMax = 0.045f;
       p.mSpawn = 1.2f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.25f;
       p.mShape = kDebrisCloud;
       p.mSizeBy = 1.f;
       p.mRest = 0.f;
       p.mFric = 0.05f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Light", [] {
       DebrisPreset p{};
       p.mG = 0.f;
       p.mTau = 0.35f;
       p.mInherit = 0.7f;
       p.mPop = 0.08f;
       p.mSpin = 0.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.f;
       p.mExpand = 0.f;
       p.mTwinkle = 1.f;
       p.mAdditive = 1.f;
       p.mLife = 1.f;
       p.mSizeMin = 0.006f;
       p.mSizeMax = 0.016f;
       p.mSpawn = 1.6f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.05f;
       p.mShape = kDebrisGlow;
       p.mSizeBy = 0.f;
       p.mRest = 0.f;
       p.mFric = 0.f;
       p.mCollide = 0.f;
       return p;
     }()},
    {"Sparks", [] {
       DebrisPreset p{};
       p.mG = 2.2f;
       p.mTau = 0.7f;
       p.mInherit = 1.6f;
       p.mPop = 0.3f;
       p.mSpin = 0.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.35f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.3f;
       p.mAdditive = 1.f;
       p.mLife = 0.9f;
       p.mSizeMin = 0.004f;
       p.mSizeMax = 0.01f;
       p.mSpawn = 2.f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisSpark;
       p.mSizeBy = -0.3f;
       p.mRest = 0.5f;
       p.mFric = 0.2f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Sand Dust", [] {
       DebrisPreset p{};
       p.mG = 4.9f;
       p.mTau = 0.22f;
       p.mInherit = 1.1f;
       p.mPop = 0.15f;
       p.mSpin = 0.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.05f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 1.6f;
       p.mSizeMin = 0.003f;
       p.mSizeMax = 0.007f;
       p.mSpawn = 3.f;
       p.mDrip = 0.f;
       p.mQuant = 0.f;
       p.mTurb = 0.02f;
       p.mShape = kDebrisGrain;
       p.mSizeBy = 0.f;
       p.mRest = 0.2f;
       p.mFric = 0.5f;
       p.mCollide = 1.f;
       return p;
     }()},
    {"Digital", [] {
       DebrisPreset p{};
       p.mG = 3.f;
       p.mTau = 0.6f;
       p.mInherit = 1.f;
       p.mPop = 0.12f;
       p.mSpin = 0.f;
       p.mFlutA = 0.f;
       p.mFlutW = 0.f;
       p.mStretch = 0.f;
       p.mExpand = 0.f;
       p.mTwinkle = 0.f;
       p.mAdditive = 0.f;
       p.mLife = 1.2f;
       p.mSizeMin = 0.008f;
       p.mSizeMax = 0.02f;
       p.mSpawn = 1.2f;
       p.mDrip = 0.f;
       p.mQuant = 1.f;
       p.mTurb = 0.f;
       p.mShape = kDebrisPixel;
       p.mSizeBy = 0.5f;
       p.mRest = 0.3f;
       p.mFric = 0.3f;
       p.mCollide = 1.f;
       return p;
     }()},
};

constexpr int kDebrisPresetCount = static_cast<int>(sizeof(kDebrisMaterials) / sizeof(kDebrisMaterials[0]));
constexpr int kFirstMaterialOption = 2;

// The row of the material with this label; -1 when there is none.
constexpr int DebrisMaterialRow(std::string_view label) {
  for (int row = 0; row < kDebrisPresetCount; ++row)
    if (label == kDebrisMaterials[row].label) return row;
  return -1;
}

// The option's labels: "None", "Auto", then the materials' in order.
std::vector<std::string> DebrisMaterialOptionLabels();

// What the `Material` option asks for this frame.
struct DebrisChoice {
  bool on = false;  // a material is chosen and the amount is above 0.001
  int row = 0;      // into kDebrisMaterials
};

// material: the option's value (0 "None", 1 "Auto", 2.. the rows in order);
// values beyond the last label take the last row, and values that are not an
// option's (negative or not a number) choose "None". autoPreset: the row
// "Auto" stands for.
DebrisChoice ChooseDebris(float material, float amount, int32_t autoPreset);

}  // namespace vyrfx
