// The GPU state of the debris pieces: four 96 x 1 RGBA32F state textures (one
// texel per piece) and the 384 x 256 RGBA8 atlas of their looks, each as a
// pair of sides. All five pairs turn over together, so one index says which
// side is current.
//
// State texture layout, texel x = piece:
//   s0: position x, y, velocity x, y
//   s1: life (1 at birth, 0 dead), gravity, angle, spin
//   s2: size, phase, spawned (1 only in the step of birth), life scale
//   s3: depth z, depth velocity, tilt, tilt speed
//
// Beside them, the bins of the drawing: one RGBA32UI texel per tile of 16 x 16
// output pixels, bit i of its first kDebrisBinWords words set when piece i
// can reach the tile. Written and read within one frame; its size follows the output.
#pragma once

#include "plugin/RenderTarget.h"

namespace vyrfx {

constexpr int kDebrisPieces = 96;
constexpr int kDebrisStateTextures = 4;
constexpr int kDebrisAtlasColumns = 12;
constexpr int kDebrisAtlasRows = 8;
constexpr int kDebrisTileSize = 32;
constexpr int kDebrisAtlasWidth = kDebrisAtlasColumns * kDebrisTileSize;
constexpr int kDebrisAtlasHeight = kDebrisAtlasRows * kDebrisTileSize;
constexpr int kDebrisBinTile = 16;  // output pixels per bin, each way
constexpr int kDebrisBinWords = 3;  // of a bin's four, the words that hold its bits

class DebrisTargets {
 public:
  // Makes, for side 0 and then side 1, the four state targets and the atlas,
  // and clears all ten to transparent black: every piece starts dead. At the
  // first target that cannot be made the partial set is released and the
  // result is false, so the next call starts again from nothing.
  bool Create();
  // The bins for an output of this size, made when there are none for it;
  // false when they cannot be made (there are none then).
  bool EnsureBins(int outputWidth, int outputHeight);
  // Safe to call twice; the bins go too. The index stays: it is the pieces'
  // history, not a GL object.
  void Release();
  // The state and atlas, both sides.
  bool Exists() const;

  int Index() const { return index_; }
  // Makes the side just written current.
  void Flip() { index_ ^= 1; }

  const ffglqs::RenderTarget& CurrentState(int s) const { return sides_[index_].state[s]; }
  const ffglqs::RenderTarget& NextState(int s) const { return sides_[index_ ^ 1].state[s]; }
  const ffglqs::RenderTarget& CurrentAtlas() const { return sides_[index_].atlas; }
  const ffglqs::RenderTarget& NextAtlas() const { return sides_[index_ ^ 1].atlas; }
  const ffglqs::RenderTarget& Bins() const { return bins_; }

 private:
  struct Side {
    ffglqs::RenderTarget state[kDebrisStateTextures];
    ffglqs::RenderTarget atlas;
  };
  Side sides_[2];
  ffglqs::RenderTarget bins_;
  int index_ = 0;
};

}  // namespace vyrfx
