// Where the effect's drawing of the tracked blobs can show, tile by tile.
// Once per frame the blob list's drawing is cut into items in drawing order
// (blob i's marker with its outline, then its links to the later blobs) and
// every tile of the main pass gets the ordered list of the items that can
// touch it. The effect program loops over its own tile's list only, so a
// fragment pays for the few items near it instead of every one; and where
// no fragment can find any, the main pass draws without the loop at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "blob/BlobTracker.h"
#include "plugin/Gl.h"
#include "plugin/RegionQuads.h"

namespace vyrfx {

// The lists travel in one texture of this side, two 16-bit unsigned integers
// a texel: first one texel per tile (where its list starts, how many items),
// then one more for any point outside the grid (its list is every item; the
// grid reaches as far beyond the picture as Inertia shifts), then the items
// (blob i, blob j; j == i for blob i's marker). Texel k is at column k % side,
// row k / side.
constexpr int kBlobTileTextureSide = 256;

// The measures of the drawing, in aspect space (the picture scaled to a
// height of 1) or in pixels. A marker is a box around the blob's centre,
// kBlobMarkerScale times the smaller side of the blob's box high (within
// kBlobMarkerMin and kBlobMarkerMax picture heights) and kBlobMarkerWidth
// times as wide, with an outline fading out kBlobOutlinePixels beyond its
// edge. A link bends through the midpoint of its chord pushed kBlobLinkBend
// chord lengths to the left; it is a pixel wide and drawn only within
// kBlobLinkBoundsPixels of the bounds of its three points.
constexpr float kBlobMarkerScale = 0.4f;
constexpr float kBlobMarkerMin = 0.025f;
constexpr float kBlobMarkerMax = 0.08f;
constexpr float kBlobMarkerWidth = 1.3f;
constexpr float kBlobOutlinePixels = 1.2f;
constexpr float kBlobLinkBend = 0.15f;
constexpr float kBlobLinkBoundsPixels = 1.01f;

// The program's copy of the measures above, of kBlobTileTextureSide and of
// kMaxBlobs, as #define lines.
std::string BlobDrawingDefines();

// The tiles of one main pass: squares of `side` pixels from the bottom left
// of the picture, with `margin` more tiles beyond each of its sides (across
// and down count them too).
struct BlobTileGrid {
  int side = 16;
  int across = 1;
  int down = 1;
  int margin = 0;
};

class BlobTiles {
 public:
  BlobTiles();

  // Bins the list's drawing for a main pass of width x height pixels, whose
  // fragments may look at points up to `reach` pixels (x, y) away from
  // themselves (the inertial shift): the grid reaches that far beyond the
  // picture.
  void Build(const BlobUniforms& list, float width, float height, float reachX = 0.f,
             float reachY = 0.f);

  const BlobTileGrid& Grid() const { return grid; }
  // The items, in drawing order, of the tile at (column, row) of the grid,
  // counted from the picture's bottom left tile (the margin's are negative);
  // outside the grid, every item.
  std::vector<std::array<int, 2>> ItemsOf(int column, int row) const;

  // The picture in three parts after a Build: `busy`, its tiles whose
  // fragments may draw a marker, `light`, those whose fragments may draw
  // links but no marker, and `plain`, the others, each as rectangles of
  // pixels (runs of tiles along a row). A fragment's list is that of the
  // tile it looks at, which the shift moves, so the busy (or light) tiles
  // are those within the shift's reach of a tile that lists a marker (or
  // only links).
  void Parts(std::vector<ffglqs::PixelRect>& busy, std::vector<ffglqs::PixelRect>& light,
             std::vector<ffglqs::PixelRect>& plain);

  // The texture: made once with a context current, filled by Upload after
  // every Build, released with the context current.
  bool Create();
  void Upload() const;
  void Release();
  GLuint Texture() const { return texture; }

 private:
  BlobTileGrid grid;
  std::vector<uint16_t> texels;  // RG pairs, row after row
  std::vector<uint32_t> cursor;  // per tile: its count, then the next free texel of its list
  std::vector<uint32_t> markers;  // per tile: the markers its list holds
  int rowsUsed = 0;
  struct Reach {
    float x = 0.f, y = 0.f;
  } shiftReach;  // of the last Build, in pixels
  // Parts' counts per tile: its own items, those within reach along its row,
  // then those within reach both ways; then the same of its markers.
  std::vector<uint32_t> reachable;
  GLuint texture = 0;
};

}  // namespace vyrfx
