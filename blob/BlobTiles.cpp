#include "blob/BlobTiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugin/GlScoped.h"
#include "plugin/GlslDefines.h"

namespace vyrfx {
namespace {

constexpr int kSide = kBlobTileTextureSide;
constexpr uint32_t kTexels = kSide * kSide;
// At most a quarter of the texture for the tiles' own texels; bigger
// pictures get bigger tiles.
constexpr int kMaxTiles = kTexels / 4;
constexpr int kMaxItems = kMaxBlobs + kMaxBlobs * (kMaxBlobs - 1) / 2;
constexpr uint32_t kOverflow = 0xffffffffu;

struct Point {
  float x, y;
};

// A rectangle in aspect space (the picture scaled to a height of 1).
struct Rect {
  float x0, y0, x1, y1;
  void Add(Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  void Grow(float by) {
    x0 -= by;
    y0 -= by;
    x1 += by;
    y1 += by;
  }
};

float SegmentDistance(Point p, Point a, Point b) {
  const float pax = p.x - a.x, pay = p.y - a.y;
  const float bax = b.x - a.x, bay = b.y - a.y;
  const float h = std::clamp((pax * bax + pay * bay) / std::max(bax * bax + bay * bay, 1e-12f), 0.f, 1.f);
  return std::hypot(pax - bax * h, pay - bay * h);
}

// One thing the program draws for the blob list: blob i's marker (j == i)
// or its link to blob j, with the tiles it may touch (first > last: none).
struct Item {
  uint16_t i = 0, j = 0;
  int column0 = 0, row0 = 0, column1 = -1, row1 = -1;
  Point from{}, mid{}, to{};  // a link's two segments
};

// The tiles [first, last] of `count` that the pixel range [lo, hi] overlaps,
// the first `margin` of them before pixel 0; first > last when none (a range
// that is not a number included).
void TileSpan(float lo, float hi, int side, int margin, int count, int& first, int& last) {
  const float a = std::floor(lo / static_cast<float>(side)) + static_cast<float>(margin);
  const float b = std::floor(hi / static_cast<float>(side)) + static_cast<float>(margin);
  first = a >= 0.f ? (a < static_cast<float>(count) ? static_cast<int>(a) : count) : 0;
  last = b >= 0.f ? (b < static_cast<float>(count) ? static_cast<int>(b) : count - 1) : -1;
}

// Tiles of `side` pixels that a shift of `reach` pixels can cross, one pixel
// more for the program's rounding of the shifted point; none without a shift.
int TilesWithin(float reach, int side) {
  if (!(reach > 0.f)) return 0;
  return static_cast<int>(std::min(std::ceil((reach + 1.f) / static_cast<float>(side)), 1e6f));
}

}  // namespace

std::string BlobDrawingDefines() {
  using ffglqs::GlslDefine;
  return GlslDefine("MAXB", kMaxBlobs) + GlslDefine("BLOB_TILE_TEXTURE_SIDE", kBlobTileTextureSide) +
         GlslDefine("BLOB_MARKER_SCALE", kBlobMarkerScale) +
         GlslDefine("BLOB_MARKER_MIN", kBlobMarkerMin) + GlslDefine("BLOB_MARKER_MAX", kBlobMarkerMax) +
         GlslDefine("BLOB_MARKER_WIDTH", kBlobMarkerWidth) +
         GlslDefine("BLOB_OUTLINE_PIXELS", kBlobOutlinePixels) +
         GlslDefine("BLOB_LINK_BEND", kBlobLinkBend) +
         GlslDefine("BLOB_LINK_BOUNDS_PIXELS", kBlobLinkBoundsPixels);
}

BlobTiles::BlobTiles()
    : texels(2 * static_cast<size_t>(kTexels), 0), cursor(kMaxTiles, 0), markers(kMaxTiles, 0) {}

void BlobTiles::Build(const BlobUniforms& list, float width, float height, float reachX,
                      float reachY) {
  // The program's own measures: aspect from its resolution, a pixel 1 / height.
  const float rows = std::max(height, 1.f);
  const float aspect = width / rows;
  const float px = 1.f / rows;
  const float columnsOfPixels = std::max(width, 1.f);
  // The picture's tiles and a margin of them all round, as far as the
  // inertial shift can move the point a fragment looks at.
  const auto layOut = [&](int side) {
    grid.side = side;
    grid.margin = std::max(TilesWithin(reachX, side), TilesWithin(reachY, side));
    const float margins = 2.f * static_cast<float>(grid.margin);
    const auto tilesFor = [&](float pixels) {
      return static_cast<int>(std::min(std::ceil(pixels / static_cast<float>(side)) + margins, 1e6f));
    };
    grid.across = tilesFor(columnsOfPixels);
    grid.down = tilesFor(rows);
  };
  layOut(16);
  while (static_cast<int64_t>(grid.across) * grid.down > kMaxTiles) layOut(grid.side * 2);
  shiftReach = {std::max(reachX, 0.f), std::max(reachY, 0.f)};
  const int tiles = grid.across * grid.down;
  const float tileSide = static_cast<float>(grid.side) * px;

  // The program's rectangles and distances are exact; two pixels more keep
  // the GPU's and this computation's roundings apart.
  const float slack = 2.f * px;
  std::array<Item, kMaxItems> items;
  int itemCount = 0;
  const auto place = [&](Item& item, Rect rect) {
    TileSpan(rect.x0 * rows, rect.x1 * rows, grid.side, grid.margin, grid.across, item.column0,
             item.column1);
    TileSpan(rect.y0 * rows, rect.y1 * rows, grid.side, grid.margin, grid.down, item.row0,
             item.row1);
  };
  const int count = std::clamp(list.count, 0, kMaxBlobs);
  const auto centre = [&](int i) {
    const float* b = &list.box[4 * static_cast<size_t>(i)];
    return Point{(b[0] + b[2]) * 0.5f * aspect, (b[1] + b[3]) * 0.5f};
  };
  for (int i = 0; i < count; ++i) {
    const float* b = &list.box[4 * static_cast<size_t>(i)];
    const Point c = centre(i);
    // The marker with its outline; the box inside it.
    const float bs = std::clamp(kBlobMarkerScale * std::min((b[2] - b[0]) * aspect, b[3] - b[1]),
                                kBlobMarkerMin, kBlobMarkerMax);
    Rect marker{c.x - kBlobMarkerWidth * bs, c.y - bs, c.x + kBlobMarkerWidth * bs, c.y + bs};
    marker.Grow(kBlobOutlinePixels * px + slack);
    Item& box = items[static_cast<size_t>(itemCount++)];
    box.i = box.j = static_cast<uint16_t>(i);
    place(box, marker);
    for (int j = i + 1; j < count; ++j) {
      const Point c2 = centre(j);
      const Point chord{c2.x - c.x, c2.y - c.y};
      const Point mid{(c.x + c2.x) * 0.5f - kBlobLinkBend * chord.y,
                      (c.y + c2.y) * 0.5f + kBlobLinkBend * chord.x};
      Rect bounds{c.x, c.y, c.x, c.y};
      bounds.Add(mid);
      bounds.Add(c2);
      bounds.Grow(kBlobLinkBoundsPixels * px + slack);
      Item& link = items[static_cast<size_t>(itemCount++)];
      link.i = static_cast<uint16_t>(i);
      link.j = static_cast<uint16_t>(j);
      link.from = c;
      link.mid = mid;
      link.to = c2;
      place(link, bounds);
    }
  }

  // A link touches a tile when some point of the tile lies within a pixel
  // of one of its segments: its centre within that plus half the diagonal.
  const float linkReach = tileSide * 0.70711f + kBlobLinkBoundsPixels * px + slack;
  const auto forEachTile = [&](const Item& item, auto&& visit) {
    const bool link = item.i != item.j;
    for (int row = item.row0; row <= item.row1; ++row) {
      for (int column = item.column0; column <= item.column1; ++column) {
        if (link) {
          const Point p{(static_cast<float>(column - grid.margin) + 0.5f) * tileSide,
                        (static_cast<float>(row - grid.margin) + 0.5f) * tileSide};
          if (std::min(SegmentDistance(p, item.from, item.mid),
                       SegmentDistance(p, item.mid, item.to)) > linkReach)
            continue;
        }
        visit(row * grid.across + column);
      }
    }
  };
  const auto put = [&](uint32_t texel, uint32_t first, uint32_t second) {
    texels[2 * texel] = static_cast<uint16_t>(first);
    texels[2 * texel + 1] = static_cast<uint16_t>(second);
  };

  // Count, then give every tile its place after the complete list, which the
  // fragments outside the grid use, and so does a tile whose own list would
  // not fit any more: every item in order draws exactly what the tile's own
  // list would.
  std::fill_n(cursor.begin(), tiles, 0u);
  std::fill_n(markers.begin(), tiles, 0u);
  for (int k = 0; k < itemCount; ++k) {
    const Item& item = items[static_cast<size_t>(k)];
    forEachTile(item, [&](int tile) {
      ++cursor[static_cast<size_t>(tile)];
      if (item.i == item.j) ++markers[static_cast<size_t>(tile)];
    });
  }
  const uint32_t outside = static_cast<uint32_t>(tiles);
  const uint32_t complete = outside + 1;
  put(outside, complete, static_cast<uint32_t>(itemCount));
  for (int k = 0; k < itemCount; ++k)
    put(complete + static_cast<uint32_t>(k), items[static_cast<size_t>(k)].i,
        items[static_cast<size_t>(k)].j);
  uint32_t next = complete + static_cast<uint32_t>(itemCount);
  for (int tile = 0; tile < tiles; ++tile) {
    uint32_t& n = cursor[static_cast<size_t>(tile)];
    if (n == 0) {
      put(static_cast<uint32_t>(tile), 0, 0);
    } else if (next + n > kTexels) {
      put(static_cast<uint32_t>(tile), complete, static_cast<uint32_t>(itemCount));
      n = kOverflow;
      // Its list is every item: every marker as well.
      markers[static_cast<size_t>(tile)] = static_cast<uint32_t>(count);
    } else {
      put(static_cast<uint32_t>(tile), next, n);
      const uint32_t start = next;
      next += n;
      n = start;
    }
  }
  for (int k = 0; k < itemCount; ++k) {
    const Item& item = items[static_cast<size_t>(k)];
    forEachTile(item, [&](int tile) {
      uint32_t& at = cursor[static_cast<size_t>(tile)];
      if (at != kOverflow) put(at++, item.i, item.j);
    });
  }
  rowsUsed = static_cast<int>((next + kSide - 1) / kSide);
}

void BlobTiles::Parts(std::vector<ffglqs::PixelRect>& busy,
                      std::vector<ffglqs::PixelRect>& light,
                      std::vector<ffglqs::PixelRect>& plain) {
  busy.clear();
  light.clear();
  plain.clear();
  const int across = grid.across, down = grid.down, side = grid.side, margin = grid.margin;
  const int kx = std::min(TilesWithin(shiftReach.x, side), margin);
  const int ky = std::min(TilesWithin(shiftReach.y, side), margin);
  const size_t tiles = static_cast<size_t>(across) * static_cast<size_t>(down);
  // Every count below is written before it is read.
  reachable.resize(6 * tiles);
  // Items (then markers) within kx tiles along each row, then within ky rows
  // of that: two running sums over windows.
  const auto window = [](const uint32_t* in, uint32_t* out, int count, int stride, int reach) {
    uint32_t sum = 0;
    for (int k = 0; k < std::min(reach, count); ++k) sum += in[static_cast<size_t>(k) * stride];
    for (int k = 0; k < count; ++k) {
      if (k + reach < count) sum += in[static_cast<size_t>(k + reach) * stride];
      out[static_cast<size_t>(k) * stride] = sum;
      if (k - reach >= 0) sum -= in[static_cast<size_t>(k - reach) * stride];
    }
  };
  const auto withinReach = [&](uint32_t* counts, const auto& countOf) {
    uint32_t* const along = counts + tiles;
    uint32_t* const both = along + tiles;
    for (size_t t = 0; t < tiles; ++t) counts[t] = countOf(t);
    for (int row = 0; row < down; ++row)
      window(counts + static_cast<size_t>(row) * across, along + static_cast<size_t>(row) * across,
             across, 1, kx);
    for (int column = 0; column < across; ++column)
      window(along + column, both + column, down, across, ky);
    return both;
  };
  const uint32_t* const items =
      withinReach(reachable.data(), [&](size_t t) { return uint32_t{texels[2 * t + 1]}; });
  const uint32_t* const marked =
      withinReach(reachable.data() + 3 * tiles, [&](size_t t) { return markers[t]; });
  // 0 plain, 1 light, 2 busy.
  const auto partOf = [&](size_t t) { return marked[t] > 0 ? 2 : items[t] > 0 ? 1 : 0; };

  // The picture's tiles, a row at a time, in runs of one part.
  // A picture of billions of pixels has tiles that big: the pixels of a tile
  // edge beyond the largest int are the largest int (the drawing clips them).
  const auto pixel = [side, margin](int tile) {
    const int64_t at = static_cast<int64_t>(tile - margin) * side;
    return static_cast<int>(std::min<int64_t>(at, std::numeric_limits<int>::max()));
  };
  std::vector<ffglqs::PixelRect>* const parts[] = {&plain, &light, &busy};
  for (int row = margin; row < down - margin; ++row) {
    const size_t line = static_cast<size_t>(row) * across;
    int runStart = margin;
    for (int column = margin + 1; column <= across - margin; ++column) {
      const int part = partOf(line + runStart);
      if (column < across - margin && partOf(line + column) == part) continue;
      parts[part]->push_back({pixel(runStart), pixel(row), pixel(column), pixel(row + 1)});
      runStart = column;
    }
  }
}

std::vector<std::array<int, 2>> BlobTiles::ItemsOf(int column, int row) const {
  std::vector<std::array<int, 2>> out;
  const int x = column + grid.margin, y = row + grid.margin;
  const bool inside = x >= 0 && y >= 0 && x < grid.across && y < grid.down;
  const size_t head = 2 * static_cast<size_t>(inside ? y * grid.across + x
                                                     : grid.across * grid.down);
  const size_t first = texels[head], n = texels[head + 1];
  for (size_t k = first; k < first + n; ++k) out.push_back({texels[2 * k], texels[2 * k + 1]});
  return out;
}

bool BlobTiles::Create() {
  if (texture != 0) return true;
  glGenTextures(1, &texture);
  if (texture == 0) return false;
  ffglqs::ScopedTexture bound(texture);
  // Integers are fetched, never filtered; a filter that mixes texels or
  // wants mipmaps would leave an integer texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Rows of 1024 bytes suit every unpack alignment the host may have set.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16UI, kSide, kSide, 0, GL_RG_INTEGER, GL_UNSIGNED_SHORT,
               texels.data());
  return true;
}

void BlobTiles::Upload() const {
  if (texture == 0 || rowsUsed <= 0) return;
  ffglqs::ScopedTexture bound(texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, std::min(rowsUsed, kSide), GL_RG_INTEGER,
                  GL_UNSIGNED_SHORT, texels.data());
}

void BlobTiles::Release() {
  if (texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
}

}  // namespace vyrfx
