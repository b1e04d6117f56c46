/*
 * Creates, clears and frees the textures that hold the pieces' state, their atlas and the
 * drawing's bins. State and atlas are made together and keep their size, while the bins are made
 * separately because they follow the output size.
 */
#include "debris/DebrisTargets.h"

#include "plugin/GlScoped.h"

namespace vyrfx {

bool DebrisTargets::Create() {
  // Lets go of the targets of an earlier call first, bins included, so EnsureBins has to run again
  // after this.
  Release();
  for (Side& side : sides_) {
    for (ffglqs::RenderTarget& state : side.state) {
      if (!state.Create(kDebrisPieces, 1, GL_RGBA32F)) {
        Release();
        return false;
      }
    }
    if (!side.atlas.Create(kDebrisAtlasWidth, kDebrisAtlasHeight, GL_RGBA8)) {
      Release();
      return false;
    }
  }
  glClearColor(0.f, 0.f, 0.f, 0.f);
  for (const Side& side : sides_) {
    for (const ffglqs::RenderTarget& state : side.state) {
      ffglqs::ScopedFramebuffer bound(state.Framebuffer());
      glClear(GL_COLOR_BUFFER_BIT);
    }
    ffglqs::ScopedFramebuffer bound(side.atlas.Framebuffer());
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return true;
}

bool DebrisTargets::EnsureBins(int outputWidth, int outputHeight) {
  if (outputWidth <= 0 || outputHeight <= 0) {
    bins_.Release();
    return false;
  }
  // Every bin is written by the binning draw before the drawing reads it, so
  // bins of the right count serve any output that has that many tiles.
  const int across = (outputWidth + kDebrisBinTile - 1) / kDebrisBinTile;
  // Rounds up so that a partial tile at the edge gets a bin: 1080 rows give (1080 + 15) / 16 = 68.
  const int down = (outputHeight + kDebrisBinTile - 1) / kDebrisBinTile;
  // Heights 1080 and 1085 both need 68 bins, so such a resize keeps the texture.
  if (bins_.Exists() && bins_.Width() == across && bins_.Height() == down) return true;
  bins_.Release();
  return bins_.Create(across, down, GL_RGBA32UI);
}

void DebrisTargets::Release() {
  for (Side& side : sides_) {
    for (ffglqs::RenderTarget& state : side.state) state.Release();
    side.atlas.Release();
  }
  bins_.Release();
}

bool DebrisTargets::Exists() const {
  for (const Side& side : sides_) {
    for (const ffglqs::RenderTarget& state : side.state)
      if (!state.Exists()) return false;
    if (!side.atlas.Exists()) return false;
  }
  return true;
}

}  // namespace vyrfx
