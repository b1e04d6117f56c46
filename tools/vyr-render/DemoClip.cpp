#include "tools/vyr-render/DemoClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vyrdemo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Timeline of one cycle, in seconds: walk right, stand, walk back, stand.
constexpr double kWalkSeconds = 1.4;
constexpr double kStandSeconds = 0.6;
// One stride (both legs) takes this long; a walk is a whole number of strides,
// so the limbs hang straight at the moment the figure stops.
constexpr double kStrideSeconds = kWalkSeconds / 3.0;
// The walk crosses most of the frame, about 0.7 picture heights a second in a
// 16:9 frame: brisk enough that the body's edges move faster than anything a
// field would mistake for noise.
constexpr double kLeftX = 0.22;
constexpr double kRightX = 0.78;
// The figure fills most of the frame height: its feet are near the bottom,
// the top of its head near the top.
constexpr double kRestHipY = 0.47;
constexpr double kSwingAmplitude = 0.65;
constexpr double kBobHeight = 0.015;

// Edge width of the anti-aliasing ramp, in pixels.
constexpr double kEdgePixels = 1.5;

struct Vec2 {
  double x;
  double y;
};

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double length(Vec2 a) { return std::sqrt(dot(a, a)); }

// A limb direction: angle 0 hangs straight down, positive turns towards +x.
Vec2 limb(double angle, double len) { return {std::sin(angle) * len, -std::cos(angle) * len}; }

struct Colour {
  double r;
  double g;
  double b;
};

// Clothing and skin stay below mid luma; the two gloves, the belt, one shoe
// and the headband are the bright targets.
constexpr Colour kShirt{0.55, 0.25, 0.28};
constexpr Colour kTrousers{0.20, 0.22, 0.30};
constexpr Colour kSkin{0.60, 0.44, 0.36};
constexpr Colour kDarkShoe{0.12, 0.12, 0.14};
constexpr Colour kGlowGlove{1.0, 0.98, 0.88};
constexpr Colour kBrightBelt{1.0, 0.92, 0.55};
constexpr Colour kBrightShoe{0.92, 0.96, 1.0};
constexpr Colour kGlowCyan{0.62, 1.0, 1.0};
constexpr Colour kHeadband{1.0, 0.86, 0.95};

enum class Shape { Capsule, Ellipse, RoundedBox };

// One opaque part of the figure, in pixel coordinates (y up).
struct Part {
  Shape shape;
  Vec2 a;         // capsule start, or centre
  Vec2 b;         // capsule end, or half-size (ellipse radii, box half extents)
  double radius;  // capsule radius, or box corner rounding
  Colour colour;
};

double signedDistance(const Part& part, Vec2 p) {
  switch (part.shape) {
    case Shape::Capsule: {
      const Vec2 ab = part.b - part.a;
      const Vec2 ap = p - part.a;
      const double len2 = dot(ab, ab);
      const double t = len2 > 0.0 ? std::clamp(dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
      return length(ap - ab * t) - part.radius;
    }
    case Shape::Ellipse: {
      const Vec2 q{(p.x - part.a.x) / part.b.x, (p.y - part.a.y) / part.b.y};
      return (length(q) - 1.0) * std::min(part.b.x, part.b.y);
    }
    case Shape::RoundedBox: {
      const Vec2 q{std::abs(p.x - part.a.x) - (part.b.x - part.radius),
                   std::abs(p.y - part.a.y) - (part.b.y - part.radius)};
      const Vec2 outside{std::max(q.x, 0.0), std::max(q.y, 0.0)};
      return length(outside) + std::min(std::max(q.x, q.y), 0.0) - part.radius;
    }
  }
  return 1e9;
}

// Pixel bounds of a part, grown by the edge ramp.
void bounds(const Part& part, double* x0, double* y0, double* x1, double* y1) {
  double lo_x = 0.0;
  double lo_y = 0.0;
  double hi_x = 0.0;
  double hi_y = 0.0;
  if (part.shape == Shape::Capsule) {
    lo_x = std::min(part.a.x, part.b.x) - part.radius;
    hi_x = std::max(part.a.x, part.b.x) + part.radius;
    lo_y = std::min(part.a.y, part.b.y) - part.radius;
    hi_y = std::max(part.a.y, part.b.y) + part.radius;
  } else {
    lo_x = part.a.x - part.b.x;
    hi_x = part.a.x + part.b.x;
    lo_y = part.a.y - part.b.y;
    hi_y = part.a.y + part.b.y;
  }
  *x0 = lo_x - kEdgePixels;
  *y0 = lo_y - kEdgePixels;
  *x1 = hi_x + kEdgePixels;
  *y1 = hi_y + kEdgePixels;
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Premultiplied "over": the part is opaque, so its premultiplied colour is its
// colour times coverage, and r,g,b never exceed alpha.
void drawPart(const Part& part, int width, int height, uint8_t* rgba) {
  double fx0 = 0.0;
  double fy0 = 0.0;
  double fx1 = 0.0;
  double fy1 = 0.0;
  bounds(part, &fx0, &fy0, &fx1, &fy1);
  const int x0 = std::max(0, static_cast<int>(std::floor(fx0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(fy0)));
  const int x1 = std::min(width - 1, static_cast<int>(std::ceil(fx1)));
  const int y1 = std::min(height - 1, static_cast<int>(std::ceil(fy1)));
  const double src[4] = {part.colour.r, part.colour.g, part.colour.b, 1.0};
  for (int y = y0; y <= y1; ++y) {
    uint8_t* row = rgba + (static_cast<size_t>(y) * static_cast<size_t>(width)) * 4;
    for (int x = x0; x <= x1; ++x) {
      const double d = signedDistance(part, {x + 0.5, y + 0.5});
      const double coverage = std::clamp(0.5 - d / kEdgePixels, 0.0, 1.0);
      if (coverage <= 0.0) continue;
      uint8_t* px = row + static_cast<size_t>(x) * 4;
      for (int c = 0; c < 4; ++c) {
        const double dst = px[c] / 255.0;
        px[c] = toByte(src[c] * coverage + dst * (1.0 - coverage));
      }
    }
  }
}

// Position within the cycle, always in [0, kDemoCycleSeconds). Time is taken
// in whole microseconds first, so that the same moment of every cycle gives
// the same number to the last bit (4.45 s is not exactly 4 s + 0.45 s in
// binary).
double cycleTime(double seconds) {
  constexpr double kTicksPerSecond = 1e6;
  const auto cycleTicks = static_cast<long long>(kDemoCycleSeconds * kTicksPerSecond);
  const double clamped = std::isfinite(seconds) ? std::clamp(seconds, -1e12, 1e12) : 0.0;
  long long ticks = std::llround(clamped * kTicksPerSecond) % cycleTicks;
  if (ticks < 0) ticks += cycleTicks;
  return static_cast<double>(ticks) / kTicksPerSecond;
}

}  // namespace

DemoPose demoPose(double seconds) {
  const double t = cycleTime(seconds);
  const double backStart = kWalkSeconds + kStandSeconds;
  DemoPose pose;
  double walkTime = -1.0;
  if (t < kWalkSeconds) {
    walkTime = t;
    pose.centreX = kLeftX + (kRightX - kLeftX) * (t / kWalkSeconds);
  } else if (t < backStart) {
    pose.centreX = kRightX;
  } else if (t < backStart + kWalkSeconds) {
    walkTime = t - backStart;
    pose.facing = -1.0;
    pose.centreX = kRightX + (kLeftX - kRightX) * (walkTime / kWalkSeconds);
  } else {
    pose.centreX = kLeftX;
    pose.facing = -1.0;
  }
  pose.hipY = kRestHipY;
  if (walkTime >= 0.0) {
    // The position moves at a constant speed and halts at once, with no easing:
    // the sharpest stop is the clearest test of lag and overshoot.
    const double phase = 2.0 * kPi * walkTime / kStrideSeconds;
    pose.walking = true;
    pose.swing = kSwingAmplitude * std::sin(phase);
    pose.hipY += kBobHeight * 0.5 * (1.0 - std::cos(2.0 * phase));
  }
  return pose;
}

void renderDemoFrame(double seconds, int width, int height, uint8_t* rgbaOut) {
  if (width < 1 || height < 1 || rgbaOut == nullptr) return;
  std::memset(rgbaOut, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);

  const DemoPose pose = demoPose(seconds);
  // Geometry is in frame heights; only the body axis follows the width.
  const double h = height;
  const Vec2 hip{pose.centreX * width, pose.hipY * h};
  auto at = [&](double dx, double dy) { return hip + Vec2{dx * h, dy * h}; };
  auto capsule = [&](Vec2 from, Vec2 to, double r, Colour c) {
    return Part{Shape::Capsule, from, to, r * h, c};
  };

  Part parts[24];
  int count = 0;
  auto add = [&](const Part& p) { parts[count++] = p; };

  // Seen from the side: limb angles are local (positive = forwards) and turn
  // with the way the figure faces. The far arm and leg are drawn first, behind
  // the body; the near ones carry the warm glove and the bright shoe, the far
  // hand a cyan glove.
  const double f = pose.facing;
  auto leg = [&](double local, Colour shoe) {
    const Vec2 top = at(0.0, 0.0);
    const Vec2 knee = top + limb(f * local, 0.205 * h);
    // A leg swinging back bends at the knee.
    const Vec2 ankle = knee + limb(f * (local - 0.7 * std::max(0.0, -local)), 0.205 * h);
    add(capsule(top, knee, 0.052, kTrousers));
    add(capsule(knee, ankle, 0.042, kTrousers));
    add(capsule(ankle, ankle + Vec2{f * 0.06 * h, 0.0}, 0.028, shoe));
  };
  auto arm = [&](double local, Colour hand) {
    const Vec2 shoulder = at(0.0, 0.29);
    const Vec2 elbow = shoulder + limb(f * local, 0.17 * h);
    // The forearm stays a little bent forwards. The hand swings on a circle
    // wider than the belt's, so a glove and the belt never merge into one
    // bright area.
    const Vec2 wrist = elbow + limb(f * (local + 0.3), 0.16 * h);
    add(capsule(shoulder, elbow, 0.034, kShirt));
    add(capsule(elbow, wrist, 0.028, kSkin));
    add(Part{Shape::Ellipse, wrist + limb(f * (local + 0.3), 0.015 * h), Vec2{0.036 * h, 0.036 * h}, 0.0, hand});
  };

  const double armSwing = pose.swing;
  arm(armSwing, kGlowCyan);
  leg(-pose.swing, kDarkShoe);
  add(Part{Shape::RoundedBox, at(0.0, 0.16), Vec2{0.07 * h, 0.16 * h}, 0.04 * h, kShirt});
  add(Part{Shape::RoundedBox, at(0.0, 0.025), Vec2{0.073 * h, 0.018 * h}, 0.005 * h, kBrightBelt});
  add(capsule(at(0.0, 0.30), at(0.0, 0.355), 0.026, kSkin));
  add(Part{Shape::Ellipse, at(f * 0.008, 0.41), Vec2{0.058 * h, 0.068 * h}, 0.0, kSkin});
  // A band round the forehead, its knot sticking out at the back.
  add(capsule(at(-f * 0.07, 0.425), at(f * 0.055, 0.432), 0.012, kHeadband));
  leg(pose.swing, kBrightShoe);
  arm(-armSwing, kGlowGlove);

  for (int i = 0; i < count; ++i) drawPart(parts[i], width, height, rgbaOut);
}

}  // namespace vyrdemo
