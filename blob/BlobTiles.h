// Where the effect's drawing of the tracked blobs can show, tile by tile.
// Once per frame the blob list's drawing is cut into items in drawing order
// (blob i's marker with its outline, then its links to the later blobs) and
// every tile of the main pass gets the ordered list of the items that can
// touch it. The effect program loops over its own tile's list only, so a
// fragment pays for the few items near it instead of every one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "blob/BlobTracker.h"
#include "plugin/Gl.h"

namespace vyrfx {

// The lists travel in one texture of this side, two 16-bit unsigned integers
// a texel: first one texel per tile (where its list starts, how many items),
// then the items (blob i, blob j; j == i for blob i's marker). Texel k is at
// column k % side, row k / side.
constexpr int kBlobTileTextureSide = 256;

// The tiles of one main pass: squares of `side` pixels from the bottom left.
struct BlobTileGrid {
  int side = 16;
  int across = 1;
  int down = 1;
};

class BlobTiles {
 public:
  BlobTiles();

  // Bins the list's drawing for a main pass of width x height pixels.
  void Build(const BlobUniforms& list, float width, float height);

  const BlobTileGrid& Grid() const { return grid; }
  // The items, in drawing order, of the tile at (column, row) of the grid.
  std::vector<std::array<int, 2>> ItemsOf(int column, int row) const;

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
  int rowsUsed = 0;
  GLuint texture = 0;
};

}  // namespace vyrfx
