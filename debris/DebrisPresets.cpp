#include "debris/DebrisPresets.h"

#include <algorithm>
#include <cmath>

namespace vyrfx {

// Columns: mG, mTau, mInherit, mPop, mSpin, mFlutA, mFlutW, mStretch,
// mExpand, mTwinkle, mAdditive, mLife, mSizeMin, mSizeMax, mSpawn, mDrip,
// mQuant, mTurb, mShape, mSizeBy, mRest, mFric, mCollide.
const DebrisPreset kDebrisPresets[kDebrisPresetCount] = {
    // Fragment
    {0.03f, 0.3f, 2.f, 0.13f, 3.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.8f, 0.012f, 0.034f, 1.f, 0.f,
     0.f, 0.f, 0, 0.3f, 0.25f, 0.4f, 1.f},
    // Solid
    {4.9f, 2.5f, 1.2f, 0.35f, 6.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 2.2f, 0.012f, 0.03f, 1.f, 0.f, 0.f,
     0.f, 1, 1.f, 0.45f, 0.3f, 1.f},
    // Leaf Paper
    {4.9f, 0.09f, 1.4f, 0.2f, 1.5f, 0.28f, 5.f, 0.f, 0.f, 0.f, 0.f, 3.f, 0.016f, 0.032f, 1.f, 0.f,
     0.f, 0.f, 2, 0.5f, 0.1f, 0.6f, 1.f},
    // Water
    {4.9f, 1.5f, 1.3f, 0.45f, 0.f, 0.f, 0.f, 0.12f, 0.f, 0.f, 0.f, 1.4f, 0.004f, 0.012f, 2.2f, 1.f,
     0.f, 0.f, 3, -1.f, 0.05f, 0.25f, 1.f},
    // Viscous
    {4.9f, 0.9f, 0.9f, 0.15f, 0.f, 0.f, 0.f, 0.25f, 0.f, 0.f, 0.f, 1.6f, 0.008f, 0.022f, 1.f, 1.f,
     0.f, 0.f, 3, -0.5f, 0.f, 0.9f, 1.f},
    // Gas Fire
    {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f, 0.f, 0.f, 0.f, 2.2f, 0.f, 0.5f, 2.f, 0.02f, 0.045f, 1.2f, 0.f,
     0.f, 0.25f, 4, 1.f, 0.f, 0.05f, 1.f},
    // Light
    {0.f, 0.35f, 0.7f, 0.08f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.006f, 0.016f, 1.6f, 0.f, 0.f,
     0.05f, 5, 0.f, 0.f, 0.f, 0.f},
    // Sparks
    {2.2f, 0.7f, 1.6f, 0.3f, 0.f, 0.f, 0.f, 0.35f, 0.f, 0.3f, 1.f, 0.9f, 0.004f, 0.01f, 2.f, 0.f,
     0.f, 0.f, 6, -0.3f, 0.5f, 0.2f, 1.f},
    // Sand Dust
    {4.9f, 0.22f, 1.1f, 0.15f, 0.f, 0.f, 0.f, 0.05f, 0.f, 0.f, 0.f, 1.6f, 0.003f, 0.007f, 3.f, 0.f,
     0.f, 0.02f, 7, 0.f, 0.2f, 0.5f, 1.f},
    // Digital
    {3.f, 0.6f, 1.f, 0.12f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.2f, 0.008f, 0.02f, 1.2f, 0.f, 1.f,
     0.f, 8, 0.5f, 0.3f, 0.3f, 1.f},
};

DebrisChoice ChooseDebris(float material, float amount, int32_t autoPreset) {
  DebrisChoice choice;
  // Option values arrive as floats; the nearest label counts.
  const float index = std::isfinite(material) ? std::round(material) : 0.f;
  if (!(index >= 1.f) || !(amount > 0.001f)) return choice;
  choice.on = true;
  const int row = index < 1.5f ? autoPreset : static_cast<int>(std::min(index, 11.f)) - 2;
  choice.row = std::clamp(row, 0, kDebrisPresetCount - 1);
  return choice;
}

}  // namespace vyrfx
