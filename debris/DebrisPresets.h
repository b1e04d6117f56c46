// The debris materials: one row of tuning values per material, each value a
// uniform of the debris programs, and the choice of row from the `Material`
// option.
#pragma once

#include <cstdint>

namespace vyrfx {

// In the order the rows are listed. Positions, sizes and gravity are in the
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
  int32_t mShape;  // shape and shading model
  float mSizeBy;   // how the strength of the move sets the size (negative: smaller)
  float mRest;     // restitution
  float mFric;     // friction
  float mCollide;  // collision strength
};

constexpr int kDebrisPresetCount = 10;

// "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
// "Sparks", "Sand Dust", "Digital".
extern const DebrisPreset kDebrisPresets[kDebrisPresetCount];

// What the `Material` option asks for this frame.
struct DebrisChoice {
  bool on = false;  // a material is chosen and the amount is above 0.001
  int row = 0;      // into kDebrisPresets
};

// material: the option's value (0 "None", 1 "Auto", 2.. the rows in order);
// values beyond the last label take the last row, and values that are not an
// option's (negative or not a number) choose "None". autoPreset: the row
// "Auto" stands for.
DebrisChoice ChooseDebris(float material, float amount, int32_t autoPreset);

}  // namespace vyrfx
