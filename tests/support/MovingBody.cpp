/*
 * Paints synthetic test figures pixel by pixel on the CPU and measures where a painted figure
 * sits. The block gets its alpha from exact rectangle overlap, while the walking figure and the
 * face are built from capsules and ellipses whose distance to a pixel centre becomes a soft-edged
 * cover. The pictures depend only on their size and on a position or time, so frames can be drawn
 * in any order. BlockMove turns a time into a centre that blockPicture can draw at, and
 * alphaCentreX reads a centre back from the alpha.
 */
#include "tests/support/MovingBody.h"

#include <algorithm>
#include <cmath>

namespace vyrtest {
namespace {

// Length of the overlap of the pixel [p, p + 1] with [lo, hi].
float overlap(float p, float lo, float hi) {
  // Disjoint intervals give a negative difference, which the clamp turns into 0. Pixel 2 against
  // [2.25, 9] gives 3 - 2.25 = 0.75.
  return std::clamp(std::min(p + 1.f, hi) - std::max(p, lo), 0.f, 1.f);
}

}  // namespace

Picture blockPicture(uint32_t width, uint32_t height, float centreX, float centreY,
                     float blockWidth, float blockHeight) {
  Picture p = solidPicture(width, height, 0, 0, 0, 0);
  const float x0 = centreX - 0.5f * blockWidth, x1 = centreX + 0.5f * blockWidth;
  const float y0 = centreY - 0.5f * blockHeight, y1 = centreY + 0.5f * blockHeight;
  constexpr float kStripePeriod = 16.f;
  for (uint32_t y = 0; y < height; ++y) {
    const float coverY = overlap(static_cast<float>(y), y0, y1);
    if (coverY <= 0.f) continue;
    for (uint32_t x = 0; x < width; ++x) {
      // For an upright rectangle the covered area is the product of both overlaps: a corner pixel
      // half covered each way gets 0.25, stored as 64.
      const float alpha = coverY * overlap(static_cast<float>(x), x0, x1);
      if (alpha <= 0.f) continue;
      // Measured from the block's centre, not the picture's edge, so the stripes travel with the
      // block through sub-pixel steps too.
      const float phase = (static_cast<float>(x) + 0.5f - centreX) / kStripePeriod;
      const float grey = 0.45f + 0.3f * std::sin(6.2831853f * phase);
      uint8_t* px = p.pixel(x, y);
      px[0] = px[1] = px[2] = static_cast<uint8_t>(std::lround(grey * alpha * 255.f));
      px[3] = static_cast<uint8_t>(std::lround(alpha * 255.f));
    }
  }
  return p;
}

double alphaCentreX(const std::vector<uint8_t>& rgba, int width, int height) {
  return alphaCentreX(rgba, width, height, 0, width);
}

// Averages the pixel centres weighted by alpha, so soft edges count in part: equal alpha in
// columns 2 and 3 alone gives 3.0, their shared edge. The caller keeps `from` and `to` within
// 0..width, as nothing is checked here.
double alphaCentreX(const std::vector<uint8_t>& rgba, int width, int height, int from, int to) {
  double sum = 0.0, weight = 0.0;
  for (int y = 0; y < height; ++y)
    for (int x = from; x < to; ++x) {
      const double a = rgba[(static_cast<size_t>(y) * width + x) * 4 + 3];
      sum += a * (x + 0.5);
      weight += a;
    }
  // With no alpha there is nothing to divide by; -1 cannot be mistaken for a position, since real
  // centres are at least 0.5.
  return weight > 0.0 ? sum / weight : -1.0;
}

float BlockMove::xAt(double seconds) const {
  // The clamp makes both rests: from 40 at speed 60, starting at 0.5 for 1 second, the block is at
  // 40 before, 55 at 0.75 and 100 from 1.5 on. `moveSeconds` must not be negative.
  const double moved = std::clamp(seconds - startSeconds, 0.0, moveSeconds);
  return startX + speed * static_cast<float>(moved);
}

}  // namespace vyrtest

namespace vyrtest {
namespace {

// In pixels with y upwards, matching the bottom-up rows of Picture.
struct Point {
  double x = 0.0;
  double y = 0.0;
};

double segmentDistance(Point p, Point a, Point b) {
  const double bx = b.x - a.x, by = b.y - a.y;
  const double px = p.x - a.x, py = p.y - a.y;
  const double len2 = bx * bx + by * by;
  // Position of the nearest point along the segment, 0 at `a` and 1 at `b`. A segment of no length
  // takes 0, which leaves the distance to `a` and makes a capsule a disc.
  const double h = len2 > 0.0 ? std::clamp((px * bx + py * by) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(px - bx * h, py - by * h);
}

// Coverage of a pixel centre by a capsule, with a one-pixel soft edge.
double capsuleCover(Point p, Point a, Point b, double radius) {
  return std::clamp(radius - segmentDistance(p, a, b) + 0.5, 0.0, 1.0);
}

// Coverage of a pixel centre by an ellipse, with a one-pixel soft edge.
double ellipseCover(Point p, Point c, double rx, double ry) {
  const double dx = (p.x - c.x) / rx, dy = (p.y - c.y) / ry;
  // 1 on the outline, whatever the radii, which must not be 0. Scaling by the smaller radius is
  // exact for a circle but widens the soft edge along the longer axis: with radii 20 and 5 it
  // spans about 4 pixels there.
  const double r = std::hypot(dx, dy);
  // Distance to the outline, roughly, in pixels.
  return std::clamp((1.0 - r) * std::min(rx, ry) + 0.5, 0.0, 1.0);
}

// Takes straight colour and premultiplies it here, so callers must not do so themselves.
void putPixel(Picture& p, uint32_t x, uint32_t y, double r, double g, double b, double a) {
  uint8_t* px = p.pixel(x, y);
  const auto byte = [](double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  px[0] = byte(r * a);
  px[1] = byte(g * a);
  px[2] = byte(b * a);
  px[3] = byte(a);
}

}  // namespace

Picture striderPicture(uint32_t width, uint32_t height, const Stride& stride, double seconds) {
  Picture p = solidPicture(width, height, 0, 0, 0, 0);
  const double h = height;
  const double moved = std::clamp(seconds - stride.startSeconds, 0.0, stride.moveSeconds);
  const bool moving = seconds > stride.startSeconds && seconds < stride.startSeconds + stride.moveSeconds;
  // Because `moved` stops growing, the figure stays where it halted: with the default stride it
  // goes from 0.3 to 0.6 of the width.
  const double cx = (0.3 + stride.speed * moved) * width;
  // Two strides a second while moving, limbs still otherwise. The legs stand
  // apart by at least 40 degrees and the arms reach out sideways, so that
  // every notch between two parts is wide open and the figure stays clear of
  // the picture's edges.
  const double swing = moving ? std::sin(2.0 * 3.14159265358979 * 2.0 * moved) : 0.0;
  const Point hip{cx, 0.46 * h}, neck{cx, 0.72 * h}, head{cx, 0.82 * h};
  const Point shoulder{cx, 0.68 * h};
  // The angle is measured from straight down, positive to the right.
  const auto limbEnd = [](Point from, double length, double angle) {
    return Point{from.x + length * std::sin(angle), from.y - length * std::cos(angle)};
  };
  const Point feet[2] = {limbEnd(hip, 0.34 * h, 0.6 + 0.25 * swing),
                         limbEnd(hip, 0.34 * h, -0.6 + 0.25 * swing)};
  // The swing enters with the opposite sign to the legs, so arms and legs counter each other. The
  // angle peaks at 1.55, just under a quarter turn, so the hands stay below the shoulder.
  const Point hands[2] = {limbEnd(shoulder, 0.25 * h, 1.3 - 0.25 * swing),
                          limbEnd(shoulder, 0.25 * h, -1.3 - 0.25 * swing)};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Point q{x + 0.5, y + 0.5};
      // Parts are joined by the largest cover rather than a sum, so overlaps at the joints neither
      // add up nor leave seams.
      double a = capsuleCover(q, hip, neck, 0.075 * h);
      a = std::max(a, capsuleCover(q, head, head, 0.075 * h));
      for (int side = 0; side < 2; ++side) {
        a = std::max(a, capsuleCover(q, hip, feet[side], 0.045 * h));
        a = std::max(a, capsuleCover(q, shoulder, hands[side], 0.035 * h));
      }
      if (a <= 0.0) continue;
      // Tied to `cx` so that the stripes move with the body; the height term slants them.
      const double grey = 0.45 + 0.25 * std::sin((q.x - cx) / (0.05 * h) + 0.7 * (q.y / h));
      putPixel(p, x, y, grey, grey, grey * 0.9, a);
    }
  return p;
}

Picture talkingFacePicture(uint32_t width, uint32_t height, double seconds) {
  Picture p = solidPicture(width, height, 0, 0, 0, 255);
  const double w = width, h = height, t = seconds;
  // Sway, nod, speech and glances: incommensurate rates, so no frame repeats.
  const double sway = 0.012 * w * std::sin(2.0 * 3.14159265358979 * 0.6 * t);
  const double nod = 0.01 * h * std::sin(2.0 * 3.14159265358979 * 0.9 * t + 1.0);
  // The product of a fast and a slow sine, cut at 0, opens the mouth in bursts with closed pauses
  // between.
  const double speech = std::max(0.0, std::sin(2.0 * 3.14159265358979 * 3.7 * t) *
                                          std::sin(2.0 * 3.14159265358979 * 0.8 * t + 0.5));
  const double glance = 0.012 * h * std::sin(2.0 * 3.14159265358979 * 0.45 * t);
  // The eyes shut for 0.12 seconds every 1.7, first at 1.4.
  const bool blink = std::fmod(t + 0.3, 1.7) < 0.12;
  const Point face{0.51 * w + sway, 0.5 * h + nod};
  const double fw = 0.09 * w, fh = 0.22 * h;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Point q{x + 0.5, y + 0.5};
      const double top = h - q.y;  // from the top, for the window
      // Background: a window of light panes on the left, a wall on the right.
      double r = 0.31, g = 0.27, b = 0.25;
      if (q.x < 0.45 * w) {
        const double cell = 0.15 * w;
        // A bar opens each square cell: at width 640 cells are 96 pixels and bars about 8, which
        // makes three columns of panes.
        const bool bar = std::fmod(q.x, cell) < 0.012 * w || std::fmod(top, cell) < 0.012 * w;
        r = bar ? 0.13 : 0.86;
        g = bar ? 0.12 : 0.88;
        b = bar ? 0.12 : 0.93;
      }
      // Blends a colour over what is already there, so the calls below must run from back to
      // front: shoulders, neck, face, hair, then features.
      const auto over = [&](double a, double cr, double cg, double cb) {
        r += (cr - r) * a;
        g += (cg - g) * a;
        b += (cb - b) * a;
      };
      // Centred on the bottom edge, so only the upper half shows, and moved by half the sway so
      // that the head shifts against the shoulders.
      over(ellipseCover(q, {0.5 * w + 0.5 * sway, 0.0}, 0.24 * w, 0.32 * h), 0.13, 0.15, 0.24);
      over(capsuleCover(q, {face.x, face.y - 0.15 * h}, {face.x, 0.15 * h}, 0.04 * w), 0.62, 0.44,
           0.34);
      over(ellipseCover(q, face, fw, fh), 0.72, 0.53, 0.42);
      // Hair over the top of the head.
      over(ellipseCover(q, {face.x, face.y + 0.12 * h}, fw * 1.02, 0.13 * h) *
               (q.y > face.y + 0.08 * h ? 1.0 : 0.0),
           0.12, 0.09, 0.08);
      for (int side = -1; side <= 1; side += 2) {
        const Point eye{face.x + side * 0.038 * w, face.y + 0.04 * h};
        over(capsuleCover(q, {eye.x - 0.022 * w, eye.y + 0.045 * h},
                          {eye.x + 0.022 * w, eye.y + 0.045 * h}, 0.006 * h),
             0.15, 0.1, 0.08);
        if (blink) {
          over(capsuleCover(q, {eye.x - 0.02 * w, eye.y}, {eye.x + 0.02 * w, eye.y}, 0.004 * h),
               0.35, 0.22, 0.18);
        } else {
          over(ellipseCover(q, eye, 0.022 * w, 0.018 * h), 0.95, 0.95, 0.93);
          over(ellipseCover(q, {eye.x + glance, eye.y}, 0.007 * w, 0.016 * h), 0.08, 0.06, 0.06);
        }
      }
      // The small constant keeps a closed mouth visible as a thin line and the radius above 0, as
      // ellipseCover divides by it.
      over(ellipseCover(q, {face.x, face.y - 0.1 * h}, 0.03 * w, (0.008 + 0.03 * speech) * h),
           0.3, 0.05, 0.07);
      putPixel(p, x, y, r, g, b, 1.0);
    }
  return p;
}

}  // namespace vyrtest
