// The tile lists of the blob drawing, on the CPU. The program evaluates only
// its tile's list, so a list that misses an item that draws on one of the
// tile's pixels, or holds items out of drawing order, changes the picture.
// For each layout every pixel is checked against the program's own tests of
// where a marker (its box and outline) and a link draw, evaluated here in
// the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "blob/BlobTiles.h"

namespace {

using vyrfx::BlobTiles;
using vyrfx::BlobUniforms;

struct Vec {
  float x, y;
};

float SegmentDistance(Vec p, Vec a, Vec b) {
  const Vec pa{p.x - a.x, p.y - a.y}, ba{b.x - a.x, b.y - a.y};
  const float h =
      std::clamp((pa.x * ba.x + pa.y * ba.y) / std::max(ba.x * ba.x + ba.y * ba.y, 1e-12f), 0.f, 1.f);
  return std::hypot(pa.x - ba.x * h, pa.y - ba.y * h);
}

// Whether the item (i, j) changes the pixel whose centre is P (aspect space),
// as the program decides it: a marker inside its box or within its outline's
// pixels of its edge, a link within its bounds and less than a pixel from its
// curve.
bool Draws(const BlobUniforms& list, int i, int j, Vec P, float aspect, float px) {
  const float* b = &list.box[4 * static_cast<size_t>(i)];
  const Vec lo{b[0] * aspect, b[1]}, hi{b[2] * aspect, b[3]};
  const Vec c{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f};
  if (i == j) {
    const float bs = std::clamp(vyrfx::kBlobMarkerScale * std::min(hi.x - lo.x, hi.y - lo.y),
                                vyrfx::kBlobMarkerMin, vyrfx::kBlobMarkerMax);
    const float d =
        std::max(std::abs(P.x - c.x) - vyrfx::kBlobMarkerWidth * bs, std::abs(P.y - c.y) - bs);
    return d < vyrfx::kBlobOutlinePixels * px;
  }
  const float* e = &list.box[4 * static_cast<size_t>(j)];
  const Vec c2{(e[0] + e[2]) * 0.5f * aspect, (e[1] + e[3]) * 0.5f};
  const Vec chord{c2.x - c.x, c2.y - c.y};
  const float bend = vyrfx::kBlobLinkBend, grow = vyrfx::kBlobLinkBoundsPixels * px;
  const Vec mid{(c.x + c2.x) * 0.5f - bend * chord.y, (c.y + c2.y) * 0.5f + bend * chord.x};
  const Vec lower{std::min({c.x, mid.x, c2.x}) - grow, std::min({c.y, mid.y, c2.y}) - grow};
  const Vec upper{std::max({c.x, mid.x, c2.x}) + grow, std::max({c.y, mid.y, c2.y}) + grow};
  if (P.x < lower.x || P.y < lower.y || P.x > upper.x || P.y > upper.y) return false;
  return std::min(SegmentDistance(P, c, mid), SegmentDistance(P, mid, c2)) < px;
}

BlobUniforms Blobs(const std::vector<std::array<float, 4>>& boxes) {
  BlobUniforms list;
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (int k = 0; k < 4; ++k) list.box[4 * i + static_cast<size_t>(k)] = boxes[i][static_cast<size_t>(k)];
    list.info[4 * i] = 1.f;
    list.info[4 * i + 1] = static_cast<float>(i + 1);
  }
  list.count = static_cast<int32_t>(boxes.size());
  return list;
}

// n blobs of the given size in uv on a circle around the centre.
BlobUniforms Ring(int n, float radius, float size) {
  std::vector<std::array<float, 4>> boxes;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    const float x = 0.5f + radius * std::cos(a), y = 0.5f + radius * std::sin(a);
    boxes.push_back({x - size, y - size, x + size, y + size});
  }
  return Blobs(boxes);
}

struct Layout {
  const char* name;
  BlobUniforms list;
  int width, height;
  int step;  // pixels checked: every step-th in x and y
  // How far (pixels) the inertial shift moves the point a fragment looks at:
  // the margin's tiles, beyond the picture, are checked too.
  float reachX = 0.f, reachY = 0.f;
};

TEST(BlobTiles, EveryTileListsWhatDrawsOnItsPixelsInDrawingOrder) {
  const std::vector<Layout> layouts = {
      {"no blob", Blobs({}), 320, 180, 1},
      {"two apart", Blobs({{0.1f, 0.1f, 0.2f, 0.25f}, {0.7f, 0.6f, 0.9f, 0.9f}}), 320, 180, 1},
      {"cluster of sixteen", Ring(16, 0.08f, 0.03f), 320, 180, 1},
      {"ring of sixteen", Ring(16, 0.4f, 0.02f), 400, 300, 1},
      {"partly outside", Blobs({{-0.2f, -0.1f, 0.05f, 0.1f}, {0.95f, 0.9f, 1.3f, 1.2f}, {0.5f, 0.4f, 0.6f, 0.5f}}),
       257, 143, 1},
      {"tiny picture", Ring(5, 0.3f, 0.1f), 7, 5, 1},
      {"bigger tiles at 8K", Ring(16, 0.45f, 0.01f), 7680, 4320, 7},
      {"partly outside, shifted", Blobs({{-0.2f, -0.1f, 0.05f, 0.1f}, {0.95f, 0.9f, 1.3f, 1.2f}, {0.5f, 0.4f, 0.6f, 0.5f}}),
       320, 180, 1, 12.8f, 7.2f},
      {"ring beyond the sides, shifted far", Ring(6, 0.55f, 0.03f), 180, 320, 1, 40.f, 70.f},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    BlobTiles tiles;
    tiles.Build(layout.list, static_cast<float>(layout.width), static_cast<float>(layout.height),
                layout.reachX, layout.reachY);
    const vyrfx::BlobTileGrid& grid = tiles.Grid();
    const int margin = grid.margin;
    ASSERT_GE((grid.across - 2 * margin) * grid.side, layout.width);
    ASSERT_GE((grid.down - 2 * margin) * grid.side, layout.height);
    ASSERT_GE(margin * grid.side, std::max(layout.reachX, layout.reachY));
    ASSERT_LE(grid.across * grid.down, vyrfx::kBlobTileTextureSide * vyrfx::kBlobTileTextureSide / 4);

    const float rows = static_cast<float>(layout.height);
    const float aspect = static_cast<float>(layout.width) / rows;
    const float px = 1.f / rows;
    int missing = 0;
    for (int row = -margin; row < grid.down - margin; ++row) {
      for (int column = -margin; column < grid.across - margin; ++column) {
        const auto items = tiles.ItemsOf(column, row);
        // Drawing order: by i, the marker (j == i) before i's links, links by j.
        for (size_t k = 1; k < items.size(); ++k)
          ASSERT_TRUE(items[k - 1] < items[k]) << "tile " << column << "," << row;
        for (const auto& item : items) {
          ASSERT_LT(item[0], layout.list.count);
          ASSERT_LT(item[1], layout.list.count);
          ASSERT_LE(item[0], item[1]);
        }
        const std::set<std::array<int, 2>> listed(items.begin(), items.end());
        // Within the picture, and beyond it as far as the shift reaches.
        const int x1 = static_cast<int>(std::ceil(static_cast<float>(layout.width) + layout.reachX));
        const int y1 = static_cast<int>(std::ceil(static_cast<float>(layout.height) + layout.reachY));
        for (int y = row * grid.side; y < std::min((row + 1) * grid.side, y1); y += layout.step) {
          for (int x = column * grid.side; x < std::min((column + 1) * grid.side, x1);
               x += layout.step) {
            const Vec P{(static_cast<float>(x) + 0.5f) * px, (static_cast<float>(y) + 0.5f) * px};
            for (int i = 0; i < layout.list.count; ++i)
              for (int j = i; j < layout.list.count; ++j)
                if (Draws(layout.list, i, j, P, aspect, px) && listed.count({i, j}) == 0) ++missing;
          }
        }
      }
    }
    EXPECT_EQ(missing, 0) << "pixels where an item draws that its tile does not list";
  }
}

// Tiles far from every marker and link list nothing: the point of the lists.
// Beyond the grid every item is listed.
TEST(BlobTiles, TilesAwayFromTheDrawingListNothing) {
  BlobTiles tiles;
  tiles.Build(Blobs({{0.1f, 0.1f, 0.15f, 0.15f}, {0.2f, 0.1f, 0.25f, 0.15f}}), 640, 360);
  const vyrfx::BlobTileGrid& grid = tiles.Grid();
  EXPECT_EQ(grid.side, 16);
  int listing = 0;
  for (int row = 0; row < grid.down; ++row)
    for (int column = 0; column < grid.across; ++column) listing += !tiles.ItemsOf(column, row).empty();
  EXPECT_GT(listing, 0);
  EXPECT_LT(listing, grid.across * grid.down / 8);
  EXPECT_TRUE(tiles.ItemsOf(grid.across - 1, grid.down - 1).empty());
  // Off the grid: every item in order.
  const std::vector<std::array<int, 2>> every = {{0, 0}, {0, 1}, {1, 1}};
  EXPECT_EQ(tiles.ItemsOf(-1, 0), every);
  EXPECT_EQ(tiles.ItemsOf(grid.across, grid.down - 1), every);
  EXPECT_EQ(tiles.ItemsOf(3, -2), every);
}

}  // namespace

namespace {

// The three parts cover the picture's tiles once each; no plain tile is
// within the shift's reach of an item and no light one within reach of a
// marker (a fragment there would miss it), and few are busy where the
// drawing is small.
TEST(BlobTiles, PartsSplitThePictureWhereItemsCanReach) {
  struct Case {
    const char* name;
    BlobUniforms list;
    int width, height;
    float reachX, reachY;
    double busyAtMost;  // share of the picture's tiles, busy or light
  };
  const Case cases[] = {
      {"no blob", Blobs({}), 640, 360, 25.6f, 14.4f, 0.0},
      {"two apart, no shift", Blobs({{0.1f, 0.1f, 0.15f, 0.15f}, {0.7f, 0.6f, 0.75f, 0.65f}}), 640, 360,
       0.f, 0.f, 0.15},
      {"two apart, Inertia 2", Blobs({{0.1f, 0.1f, 0.15f, 0.15f}, {0.7f, 0.6f, 0.75f, 0.65f}}), 640,
       360, 25.6f, 14.4f, 0.3},
      {"on the border, tall", Blobs({{-0.05f, 0.4f, 0.05f, 0.5f}, {0.9f, 0.95f, 1.f, 1.05f}}), 360,
       640, 14.4f, 25.6f, 0.3},
      {"sixteen at 1080p", Ring(16, 0.3f, 0.02f), 1920, 1080, 38.4f, 21.6f, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobTiles tiles;
    tiles.Build(c.list, static_cast<float>(c.width), static_cast<float>(c.height), c.reachX, c.reachY);
    const vyrfx::BlobTileGrid& grid = tiles.Grid();
    const int across = grid.across - 2 * grid.margin, down = grid.down - 2 * grid.margin;
    const auto lists = [&] {
      std::vector<std::vector<std::array<int, 2>>> all;
      for (int y = -grid.margin - 1; y <= down + grid.margin; ++y)
        for (int x = -grid.margin - 1; x <= across + grid.margin; ++x) all.push_back(tiles.ItemsOf(x, y));
      return all;
    };
    const auto before = lists();
    std::vector<ffglqs::PixelRect> busy, light, plain;
    tiles.Parts(busy, light, plain);
    EXPECT_EQ(lists(), before) << "splitting changed the lists";

    // Each tile of the picture in exactly one part: 0 plain, 1 light, 2 busy.
    std::vector<int> part(static_cast<size_t>(across * down), -1);
    const auto mark = [&](const std::vector<ffglqs::PixelRect>& rects, int value) {
      for (const ffglqs::PixelRect& r : rects) {
        ASSERT_EQ(r.x0 % grid.side, 0);
        ASSERT_EQ(r.y0 % grid.side, 0);
        ASSERT_EQ(r.y1 - r.y0, grid.side);
        for (int y = r.y0 / grid.side; y < r.y1 / grid.side; ++y)
          for (int x = r.x0 / grid.side; x < r.x1 / grid.side; ++x) {
            ASSERT_TRUE(x >= 0 && y >= 0 && x < across && y < down) << x << "," << y;
            int& at = part[static_cast<size_t>(y * across + x)];
            EXPECT_EQ(at, -1) << "tile " << x << "," << y << " drawn twice";
            at = value;
          }
      }
    };
    mark(plain, 0);
    mark(light, 1);
    mark(busy, 2);
    const float side = static_cast<float>(grid.side);
    int busyTiles = 0, lightTiles = 0;
    for (int y = 0; y < down; ++y) {
      for (int x = 0; x < across; ++x) {
        const int at = part[static_cast<size_t>(y * across + x)];
        ASSERT_NE(at, -1) << "tile " << x << "," << y << " in no part";
        busyTiles += at > 0;
        lightTiles += at == 1;
        if (at == 2) continue;
        // The tiles a point of this one can be shifted into (a pixel more
        // for rounding while it is shifted), margin included.
        const float rx = c.reachX > 0.f ? c.reachX + 1.f : 0.f;
        const float ry = c.reachY > 0.f ? c.reachY + 1.f : 0.f;
        const int x0 = static_cast<int>(std::floor((static_cast<float>(x) * side - rx) / side));
        const int x1 = static_cast<int>(std::floor((static_cast<float>(x + 1) * side - 0.5f + rx) / side));
        const int y0 = static_cast<int>(std::floor((static_cast<float>(y) * side - ry) / side));
        const int y1 = static_cast<int>(std::floor((static_cast<float>(y + 1) * side - 0.5f + ry) / side));
        for (int v = y0; v <= y1; ++v)
          for (int u = x0; u <= x1; ++u)
            for (const std::array<int, 2>& item : tiles.ItemsOf(u, v)) {
              ASSERT_TRUE(at == 1 && item[0] != item[1])
                  << (at == 1 ? "light" : "plain") << " tile " << x << "," << y
                  << " can be shifted to an item it leaves out at " << u << "," << v;
            }
      }
    }
    EXPECT_LE(busyTiles, c.busyAtMost * across * down);
    if (c.list.count > 0) {
      EXPECT_GT(busyTiles, 0);
    }
    if (c.list.count > 1) {
      EXPECT_GT(lightTiles, 0) << "no part with links alone";
    }
  }
}

// A picture of billions of pixels (a host may send any viewport) has tiles of
// millions: their edges stay within an int, in order, from 0 up.
TEST(BlobTiles, PartsOfAHugePictureStayWithinRange) {
  BlobTiles tiles;
  tiles.Build(Ring(4, 0.3f, 0.05f), 3.0e9f, 2.0e9f, 1.2e8f, 8.0e7f);
  std::vector<ffglqs::PixelRect> busy, light, plain;
  tiles.Parts(busy, light, plain);
  EXPECT_FALSE(busy.empty());
  EXPECT_FALSE(plain.empty());
  for (const auto* part : {&busy, &light, &plain})
    for (const ffglqs::PixelRect& r : *part) {
      EXPECT_GE(r.x0, 0);
      EXPECT_GE(r.y0, 0);
      EXPECT_LE(r.x0, r.x1);
      EXPECT_LE(r.y0, r.y1);
    }
}

}  // namespace
