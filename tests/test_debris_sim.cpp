// The debris pieces' step and atlas on small painted inputs: the state read
// back from the 96 x 1 textures after each step, piece by piece, against a
// CPU reference of the rules in the same single-precision arithmetic, and
// each birth against what must hold for it; and what each rule means for a
// user (a bounce, a birth refused, a death).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "debris/DebrisLayer.h"
#include "debris/DebrisPasses.h"
#include "debris/DebrisPresets.h"
#include "debris/DebrisShaders.h"
#include "debris/DebrisTargets.h"
#include "passes/PassShaders.h"
#include "tests/PassHarness.h"

namespace {

using vyrfx::kDebrisPieces;
using vyrfx::kDebrisStateTextures;
using vyrtest::FieldImage;

enum Row { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust };

using Vec4 = std::array<float, 4>;

// ------------------------------------------------------------ CPU reference

// One piece: its texel of s0 (position, velocity), s1 (life, gravity, angle,
// spin), s2 (size, phase, spawned, life scale) and s3 (depth, depth velocity,
// tilt, tilt speed).
struct Piece {
  Vec4 s[kDebrisStateTextures] = {};

  float& x() { return s[0][0]; }
  float x() const { return s[0][0]; }
  float& y() { return s[0][1]; }
  float y() const { return s[0][1]; }
  float& vx() { return s[0][2]; }
  float vx() const { return s[0][2]; }
  float& vy() { return s[0][3]; }
  float vy() const { return s[0][3]; }
  float& life() { return s[1][0]; }
  float life() const { return s[1][0]; }
  float& gravity() { return s[1][1]; }
  float gravity() const { return s[1][1]; }
  float& size() { return s[2][0]; }
  float size() const { return s[2][0]; }
  float& spawned() { return s[2][2]; }
  float spawned() const { return s[2][2]; }
  float& lifeScale() { return s[2][3]; }
  float lifeScale() const { return s[2][3]; }
  float& z() { return s[3][0]; }
  float z() const { return s[3][0]; }
  float& tilt() { return s[3][2]; }
  float tilt() const { return s[3][2]; }
};
using Pieces = std::vector<Piece>;

// What a step reads besides the pieces.
struct World {
  FieldImage picture;  // premultiplied 0..1; held as RGBA8, so multiples of 1/255
  FieldImage field;    // r mask, g soft, b wide
  FieldImage phys;     // rg body velocity
  FieldImage motion;   // r trail
  bool useMotion = true;
  float dt = 1.f / 60.f;
  float amount = 0.f;
  float inertia = 1.f;
  float seed = 1.61803f;
  float collide = 1.f;  // the `Collide` parameter
  float ground = 1.f;
  int row = kFragment;
  bool everyPointPasses = false;  // every point of the frame lets a piece be born

  float aspect() const {
    return static_cast<float>(picture.width) / static_cast<float>(picture.height);
  }
  const vyrfx::DebrisPreset& preset() const { return vyrfx::kDebrisMaterials[row].preset; }
};

float fract(float v) { return v - std::floor(v); }

float hash(float px, float py) {
  px = fract(px * 123.34f);
  py = fract(py * 456.21f);
  const float d = px * (px + 45.32f) + py * (py + 45.32f);
  px += d;
  py += d;
  return fract(px * py);
}

float smoothstep(float e0, float e1, float v) {
  const float t = std::clamp((v - e0) / (e1 - e0), 0.f, 1.f);
  return t * t * (3.f - 2.f * t);
}

Vec4 sampleLinear(const FieldImage& image, float u, float v) {
  const float fx = u * image.width - 0.5f, fy = v * image.height - 0.5f;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  const auto texel = [&](int x, int y) {
    return image.at(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1));
  };
  Vec4 out{};
  for (int c = 0; c < 4; ++c) {
    const float bottom = texel(x0, y0)[c] * (1 - ax) + texel(x0 + 1, y0)[c] * ax;
    const float top = texel(x0, y0 + 1)[c] * (1 - ax) + texel(x0 + 1, y0 + 1)[c] * ax;
    out[c] = bottom * (1 - ay) + top * ay;
  }
  return out;
}

// The wide blur's central differences.
void wideGradient(const World& w, float u, float v, float& gx, float& gy) {
  constexpr float e = 0.004f;
  gx = sampleLinear(w.field, u + e, v)[2] - sampleLinear(w.field, u - e, v)[2];
  gy = sampleLinear(w.field, u, v + e)[2] - sampleLinear(w.field, u, v - e)[2];
}

// Whether dead piece i tries to be born in this step: the hash of (i, seed)
// as it is.
bool tries(int i, const World& w) {
  const vyrfx::DebrisPreset& m = w.preset();
  return hash(static_cast<float>(i), w.seed) < std::min(w.amount * 0.6f * m.mSpawn, 0.95f);
}

// Piece i after a step in which it was alive, or stayed dead.
Piece referenceStep(int i, Piece p, const World& w) {
  const vyrfx::DebrisPreset& m = w.preset();
  const float fi = static_cast<float>(i), dt = w.dt, aspect = w.aspect(), seed = w.seed;
  const float collide = m.mCollide * w.collide;
  float &x = p.s[0][0], &y = p.s[0][1], &vx = p.s[0][2], &vy = p.s[0][3];
  float &life = p.s[1][0], &grav = p.s[1][1], &angle = p.s[1][2], &spin = p.s[1][3];
  float &size = p.s[2][0], &spawned = p.s[2][2], &lifeScale = p.s[2][3];
  float &z = p.s[3][0], &vz = p.s[3][1], &tilt = p.s[3][2], &tiltSpeed = p.s[3][3];
  spawned = 0.f;
  if (!(lifeScale > 0.1f)) lifeScale = 1.f;

  if (life > 0.f) {
    const float sizeMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
    const float tau = m.mTau * std::clamp(size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
    const float k = std::exp(-dt / tau);
    const float gy = -grav * tau;
    const float v0x = vx, v0y = vy;
    vx = v0x * k;
    vy = gy + (v0y - gy) * k;
    x += v0x * tau * (1 - k);
    y += gy * dt + (v0y - gy) * tau * (1 - k);
    const float turb = m.mTurb * std::sqrt(dt) * 4.f;
    vx += (hash(fi, seed) - 0.5f) * turb / aspect;
    vy += (hash(seed, fi + 5.f) - 0.5f) * turb;

    const float age = (1 - life) * m.mLife;
    if (collide > 0.f && age > 0.08f && std::fabs(z) < 0.28f) {
      const Vec4 field = sampleLinear(w.field, x, y);
      if (field[0] > 0.5f) {
        float gx = 0, gyy = 0;
        wideGradient(w, x, y, gx, gyy);
        gx /= aspect;
        const float len = std::hypot(gx, gyy);
        if (len > 1e-6f) {
          const float nx = -gx / len, ny = -gyy / len;
          const Vec4 body = sampleLinear(w.phys, x, y);
          const float bx = body[0] * 1.6f * aspect, by = body[1] * 1.6f;
          float rx = vx * aspect - bx, ry = vy - by;
          const float vn = rx * nx + ry * ny;
          if (vn < 0.f) {
            const float tx = rx - vn * nx, ty = ry - vn * ny;
            const float r = m.mRest * collide, f = m.mFric * collide;
            rx = -r * vn * nx + tx * (1 - f);
            ry = -r * vn * ny + ty * (1 - f);
            spin += (tx * ny - ty * nx) * 40.f * f;
            tiltSpeed += std::fabs(vn) * 6.f * f;
            vx = (bx + rx) / aspect;
            vy = by + ry;
          }
          const float pen = std::max((field[1] - 0.5f) * 0.03f, 0.f) + 0.004f;
          x += nx / aspect * pen * collide;
          y += ny * pen * collide;
        }
      }
    }
    if (w.ground > 0.5f && collide > 0.f && grav > 0.05f) {
      const float fy = 0.03f + size * 0.5f;
      if (y < fy) {
        y = fy;
        if (vy < 0.f) {
          vy = -vy * m.mRest;
          if (vy < 0.06f) vy = 0.f;
          vx *= 1 - m.mFric * 0.7f;
          spin *= 0.4f;
          tiltSpeed *= 0.3f;
        }
        vx *= std::exp(-dt * 6.f * m.mFric);
        tilt += (std::round(tilt / 3.14159f) * 3.14159f - tilt) * 0.25f;
      }
    }
    if (collide > 0.f) {
      if (x < 0.f && vx < 0.f) {
        x = 0.f;
        vx = -vx * m.mRest;
      }
      if (x > 1.f && vx > 0.f) {
        x = 1.f;
        vx = -vx * m.mRest;
      }
    }
    vz *= k;
    z = std::clamp(z + vz * dt, -1.1f, 3.f);
    angle += spin * dt;
    spin *= std::exp(-dt / 1.5f);
    tilt += tiltSpeed * dt;
    tiltSpeed *= std::exp(-dt / 2.f);
    life -= dt / (m.mLife * lifeScale);
    if (x < -0.2f || x > 1.2f || y < -0.2f || y > 1.35f) life = 0.f;
    life = std::max(life, 0.f);
    return p;
  }

  // A dead piece that tries may be born; births are checked by what must
  // hold for them (checkBirth). Where every point passes, one that tries is
  // born.
  if (tries(i, w) && w.everyPointPasses) spawned = 1.f;
  return p;
}

// Where a piece may be born in this frame: on an opaque part of the picture
// near the body's edge with a motion trail, where the body moves fast or, for
// a material that drips, moves slowly with its edge facing down.
struct BirthPoint {
  bool fast = false;  // a piece may be born here
  bool drip = false;  // a drip may be born here
  float speed = 0.f;  // the body's, along the picture
};
BirthPoint birthPoint(const World& w, float cx, float cy) {
  const vyrfx::DebrisPreset& m = w.preset();
  BirthPoint at;
  const Vec4 body = sampleLinear(w.phys, cx, cy);
  at.speed = std::hypot(body[0] * 1.6f * w.aspect(), body[1] * 1.6f);
  const float edge = 1.f - std::fabs(sampleLinear(w.field, cx, cy)[2] - 0.5f) * 2.f;
  const float mot = w.useMotion ? sampleLinear(w.motion, cx, cy)[0] : 1.f;
  if (edge < 0.35f || mot < 0.3f || sampleLinear(w.picture, cx, cy)[3] < 0.6f) return at;
  float gx = 0, gy = 0;
  wideGradient(w, cx, cy, gx, gy);
  const float len = std::hypot(gx, gy);
  const float ny = len > 1e-5f ? -gy / len : 0.f;
  at.drip = m.mDrip > 0.f && ny < -0.55f && at.speed < 0.15f;
  at.fast = at.speed >= 0.15f;
  return at;
}

// What must hold for piece i, born in this step as `born`: it tried; it lies
// on a point of this frame where a piece may be born, the first of the
// piece's candidate points that is one (checked where the candidates this
// computes are the GPU's: their hashes take scaled seeds, whose last bits a
// driver may round otherwise); and every value lies in the range its
// material gives. Returns the candidate it was born at, -1 where the
// candidates were not the GPU's.
int checkBirth(int i, const Piece& born, const World& w) {
  SCOPED_TRACE("piece " + std::to_string(i) + " born at " + std::to_string(born.x()) + ", " +
               std::to_string(born.y()));
  const vyrfx::DebrisPreset& m = w.preset();
  const float fi = static_cast<float>(i), seed = w.seed;
  EXPECT_TRUE(tries(i, w)) << "born without trying";
  const BirthPoint at = birthPoint(w, born.x(), born.y());
  const bool drip = born.vx() == 0.f && born.vy() == -0.05f;
  EXPECT_TRUE(drip ? at.drip : at.fast) << "born where no piece may be";

  std::array<std::array<float, 2>, 24> candidates;
  int chosen = -1;
  for (int k = 0; k < 24; ++k) {
    const float fk = static_cast<float>(k);
    candidates[k] = {hash(fi * 1.37f + fk, seed * 1.1f), hash(fk * 2.11f + fi, seed * 1.7f + 3.f)};
    if (chosen < 0 && std::fabs(candidates[k][0] - born.x()) < 1e-5f &&
        std::fabs(candidates[k][1] - born.y()) < 1e-5f)
      chosen = k;
  }
  for (int k = 0; k < chosen; ++k) {
    const BirthPoint earlier = birthPoint(w, candidates[k][0], candidates[k][1]);
    EXPECT_FALSE(earlier.fast || (drip && earlier.drip)) << "candidate " << k << " came first";
  }

  const auto expectWithin = [](float value, float lo, float hi, const char* what) {
    const float slack = 1e-5f * (1.f + std::fabs(value));
    EXPECT_TRUE(value >= std::min(lo, hi) - slack && value <= std::max(lo, hi) + slack)
        << what << " " << value << " outside " << lo << " .. " << hi;
  };
  const float strong = smoothstep(0.15f, 1.2f, at.speed);
  EXPECT_EQ(born.life(), 1.f);
  EXPECT_EQ(born.s[1][2], 0.f) << "angle";
  EXPECT_EQ(born.z(), 0.f);
  EXPECT_EQ(born.tilt(), 0.f);
  if (m.mG >= 0.f && m.mG < 0.5f) expectWithin(born.gravity(), 0.02f, 0.14f, "gravity");
  else expectWithin(born.gravity(), m.mG * 0.8f, m.mG * 1.2f, "gravity");
  const float spin = m.mSpin * (0.5f + strong);
  expectWithin(born.s[1][3], -spin, spin, "spin");
  const float tilting = (m.mSpin * 1.2f + 0.4f) * (0.4f + strong);
  expectWithin(born.s[3][3], -tilting, tilting, "tilt speed");
  expectWithin(born.size(), m.mSizeMin * 0.4f, m.mSizeMax * 2.f, "size");
  expectWithin(born.s[2][1], 0.f, 97.f, "phase");
  expectWithin(born.lifeScale(), 0.6f, 1.4f, "life scale");
  if (drip) {
    EXPECT_EQ(born.s[3][1], 0.f) << "a drip's depth velocity";
  } else {
    const float depth = (m.mPop * 1.8f + 0.15f) * (0.4f + strong) * w.inertia;
    expectWithin(born.s[3][1], -depth, depth, "depth velocity");
    // The body's velocity taken along, 0.7 to 1.3 of it, and the kick off the
    // edge and the scatter, at most 1 / sqrt(0.4) of theirs by the mass.
    const Vec4 body = sampleLinear(w.phys, born.x(), born.y());
    const float inherited = std::hypot(body[0], body[1]) * 1.6f * m.mInherit * w.inertia;
    const float kick = (m.mPop * 1.4f * w.inertia + 0.07f * 1.415f) * (0.5f + strong) *
                       std::max(1.f, 1.f / w.aspect());
    expectWithin(std::hypot(born.vx(), born.vy()), 0.f, 1.3f * inherited + kick / std::sqrt(0.4f),
                 "speed");
  }
  return chosen;
}

// ------------------------------------------------------------ painted inputs

template <typename At>
FieldImage paint(int width, int height, At at) {
  FieldImage image{width, height,
                   std::vector<float>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Vec4 v = at((x + 0.5f) / static_cast<float>(width),
                        (y + 0.5f) / static_cast<float>(height));
      std::copy(v.begin(), v.end(), &image.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    }
  return image;
}

FieldImage uniform(int width, int height, Vec4 value) {
  return paint(width, height, [value](float, float) { return value; });
}

// The picture is 64 x 36 (aspect 16:9), the fields 48 x 27.
constexpr int kPictureW = 64, kPictureH = 36, kFieldW = 48, kFieldH = 27;

// No body anywhere: no collisions, no births.
World emptyWorld(int row) {
  World w;
  w.row = row;
  w.picture = uniform(kPictureW, kPictureH, {0, 0, 0, 0});
  w.field = uniform(kFieldW, kFieldH, {0, 0, 0, 0});
  w.phys = uniform(kFieldW, kFieldH, {0, 0, 0, 0});
  w.motion = uniform(kFieldW, kFieldH, {0, 0, 0, 0});
  return w;
}

// Everywhere a fast edge of an opaque body: every candidate point passes.
World edgeWorld(int row) {
  World w = emptyWorld(row);
  w.amount = 1.f;
  w.picture = uniform(kPictureW, kPictureH, {153 / 255.f, 102 / 255.f, 51 / 255.f, 1});
  w.field = uniform(kFieldW, kFieldH, {1, 0.6f, 0.5f, 0});
  w.phys = uniform(kFieldW, kFieldH, {0.3f, 0.2f, 0, 0});
  w.motion = uniform(kFieldW, kFieldH, {1, 0, 0, 0});
  w.everyPointPasses = true;
  return w;
}

void writeTexture(GLuint texture, const FieldImage& image, bool bytes) {
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (bytes) {
    std::vector<uint8_t> data(image.rgba.size());
    for (size_t k = 0; k < data.size(); ++k)
      data[k] = static_cast<uint8_t>(std::lround(std::clamp(image.rgba[k], 0.f, 1.f) * 255.f));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    data.data());
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT,
                    image.rgba.data());
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

Pieces deadPieces() { return Pieces(kDebrisPieces); }

class DebrisSim : public vyrtest::ContextTest {
 protected:
  void SetUp() override {
    vyrtest::ContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(simProgram_.Compile(vyrfx::kFullscreenVS, vyrfx::kDebrisSimFS));
    ASSERT_TRUE(atlasProgram_.Compile(vyrfx::kFullscreenVS, vyrfx::kDebrisAtlasFS));
    ASSERT_TRUE(quad_.Initialise());
    ASSERT_TRUE(targets_.Create());
    ASSERT_TRUE(picture_.Create(kPictureW, kPictureH, GL_RGBA8));
    for (ffglqs::RenderTarget* field : {&field_, &phys_, &motion_})
      ASSERT_TRUE(field->Create(kFieldW, kFieldH, GL_RGBA32F));
  }
  void TearDown() override {
    if (!HasContext()) return;
    simProgram_.Release();
    atlasProgram_.Release();
    quad_.Release();
    targets_.Release();
    for (ffglqs::RenderTarget* target : {&picture_, &field_, &phys_, &motion_}) target->Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  void setPieces(const Pieces& pieces) {
    for (int s = 0; s < kDebrisStateTextures; ++s) {
      FieldImage image{kDebrisPieces, 1, std::vector<float>(kDebrisPieces * 4)};
      for (int i = 0; i < kDebrisPieces; ++i)
        std::copy(pieces[i].s[s].begin(), pieces[i].s[s].end(), &image.rgba[i * 4]);
      writeTexture(targets_.CurrentState(s).Texture(), image, false);
    }
  }

  Pieces pieces() const {
    Pieces out(kDebrisPieces);
    for (int s = 0; s < kDebrisStateTextures; ++s) {
      const FieldImage image =
          vyrtest::readTexture(targets_.CurrentState(s).Texture(), kDebrisPieces, 1);
      for (int i = 0; i < kDebrisPieces; ++i)
        std::copy(image.at(i, 0), image.at(i, 0) + 4, out[i].s[s].begin());
    }
    return out;
  }

  void upload(const World& w) {
    writeTexture(picture_.Texture(), w.picture, true);
    writeTexture(field_.Texture(), w.field, false);
    writeTexture(phys_.Texture(), w.phys, false);
    writeTexture(motion_.Texture(), w.motion, false);
  }

  // One step on the GPU, the atlas after it, and the turn-over; the pieces
  // as they are now.
  Pieces step(const World& w) {
    vyrfx::DebrisSimInputs in;
    in.picture = picture_.Texture();
    in.physField = phys_.Texture();
    in.maskField = field_.Texture();
    in.motionField = motion_.Texture();
    in.useMotion = w.useMotion;
    in.dt = w.dt;
    in.amount = w.amount;
    in.inertia = w.inertia;
    in.seed = w.seed;
    in.aspect = w.aspect();
    in.collide = w.collide;
    in.ground = w.ground;
    vyrfx::RunDebrisSimPasses(simProgram_, quad_, in, w.preset(), targets_);
    vyrfx::RunDebrisAtlasPass(atlasProgram_, quad_, picture_.Texture(), w.aspect(), targets_);
    targets_.Flip();
    return pieces();
  }

  // Steps the GPU and the reference side by side; every value of every piece
  // must agree after every step. Returns the pieces after each step.
  std::vector<Pieces> stepAndCompare(const World& w, Pieces expected, int steps) {
    upload(w);
    setPieces(expected);
    std::vector<Pieces> history;
    for (int n = 0; n < steps; ++n) {
      history.push_back(step(w));
      const Pieces& got = history.back();
      for (int i = 0; i < kDebrisPieces; ++i) {
        if (!(expected[i].life() > 0.f) && got[i].spawned() > 0.5f) {
          const int chosen = checkBirth(i, got[i], w);
          ++births_;
          candidatesAgreed_ += chosen >= 0;
          laterCandidates_ += chosen > 0;
          expected[i] = got[i];
        } else {
          expected[i] = referenceStep(i, expected[i], w);
        }
      }
      int wrong = 0;
      for (int i = 0; i < kDebrisPieces && wrong < 3; ++i)
        for (int s = 0; s < kDebrisStateTextures; ++s)
          for (int c = 0; c < 4; ++c) {
            const float e = expected[i].s[s][c], g = got[i].s[s][c];
            if (std::fabs(g - e) > 2e-4f + 2e-4f * std::fabs(e)) {
              ADD_FAILURE() << "step " << n << ", piece " << i << ", s" << s << "[" << c
                            << "]: " << g << ", expected " << e;
              ++wrong;
            }
          }
    }
    return history;
  }

  // Births checked, and how many of them at the candidate the CPU computes.
  int births_ = 0;
  int candidatesAgreed_ = 0;
  int laterCandidates_ = 0;
  ffglqs::Program simProgram_;
  ffglqs::Program atlasProgram_;
  ffglqs::ScreenQuad quad_;
  vyrfx::DebrisTargets targets_;
  ffglqs::RenderTarget picture_, field_, phys_, motion_;
};

// A live piece, born `age` lives ago.
Piece livePiece(float x, float y, float vx, float vy, float gravity, float size,
                float life = 1.f) {
  Piece p;
  p.x() = x;
  p.y() = y;
  p.vx() = vx;
  p.vy() = vy;
  p.life() = life;
  p.gravity() = gravity;
  p.size() = size;
  p.lifeScale() = 1.f;
  return p;
}

int births(const Pieces& pieces) {
  return static_cast<int>(
      std::count_if(pieces.begin(), pieces.end(), [](Piece p) { return p.spawned() > 0.5f; }));
}

// The seed of the layer's step `frame` (counted from 1).
float seedOf(int frame) {
  vyrfx::DebrisLayer layer;
  float seed = 0.f;
  for (int n = 0; n < frame; ++n) seed = layer.AdvanceStep(1.f / 60.f, kPictureW, kPictureH).seed;
  return seed;
}

// ------------------------------------------------------------ tests

TEST_F(DebrisSim, LivePiecesFallUnderDragAndGravityAsTheExactSolution) {
  struct Case {
    const char* purpose;
    int row;
    float gravity, size, vx, vy;
  };
  const Case cases[] = {
      {"Solid, a mid-sized piece thrown up", kSolid, 4.9f, 0.021f, 0.2f, 1.5f},
      {"Leaf Paper: strong drag, quickly at terminal speed", kLeafPaper, 4.9f, 0.024f, 0.4f, 0.f},
      {"Water, a tiny drop: drag time at its lower limit", kWater, 4.4f, 0.0015f, -0.1f, -0.2f},
      {"Viscous, a big drop: drag time at its upper limit", kViscous, 5.2f, 0.06f, 0.f, 0.3f},
      {"negative gravity rises", kSolid, -0.8f, 0.03f, 0.05f, 0.f},
      {"Fragment, a light random fall", kFragment, 0.08f, 0.02f, -0.3f, 0.1f},
  };
  constexpr int kSteps = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    World w = emptyWorld(c.row);
    w.ground = 0.f;
    Pieces start = deadPieces();
    start[17] = livePiece(0.5f, 0.6f, c.vx, c.vy, c.gravity, c.size);
    const Pieces got = stepAndCompare(w, start, kSteps).back();

    // The closed form over the whole time: steps of any length compose to it.
    const vyrfx::DebrisPreset& m = w.preset();
    const double sizeMid = (m.mSizeMin + m.mSizeMax) / 2.0;
    const double tau = m.mTau * std::clamp(c.size / sizeMid, 0.35, 2.8);
    const double t = kSteps * double{w.dt};
    const double k = std::exp(-t / tau), g = -c.gravity * tau;
    EXPECT_NEAR(got[17].vx(), c.vx * k, 1e-4);
    EXPECT_NEAR(got[17].vy(), g + (c.vy - g) * k, 1e-4);
    EXPECT_NEAR(got[17].x(), 0.5 + c.vx * tau * (1 - k), 1e-4);
    EXPECT_NEAR(got[17].y(), 0.6 + g * t + (c.vy - g) * tau * (1 - k), 1e-4);
    EXPECT_NEAR(got[17].life(), 1.0 - t / m.mLife, 1e-4);
  }
}

TEST_F(DebrisSim, DeadPiecesAreBornOnlyAtFastMovingEdgesOfTheBody) {
  // The wide blur rising upwards (the body above: its edge faces down) or
  // downwards, near its edge everywhere.
  const FieldImage downEdge =
      paint(kFieldW, kFieldH, [](float, float v) { return Vec4{1, 0.6f, 0.25f + 0.5f * v, 0}; });
  const FieldImage upEdge =
      paint(kFieldW, kFieldH, [](float, float v) { return Vec4{1, 0.6f, 0.75f - 0.5f * v, 0}; });
  // 0.118 along the picture, slower than 0.15.
  const FieldImage slow = uniform(kFieldW, kFieldH, {0.04f, 0.02f, 0, 0});
  enum Born { kNone, kSome, kDrips };
  struct Case {
    const char* purpose;
    int row;
    std::function<void(World&)> change;
    Born born;
  };
  const Case cases[] = {
      {"a fast edge of an opaque body", kFragment, [](World&) {}, kSome},
      {"opaque on the right half only: born at the first candidate there", kFragment,
       [](World& w) {
         w.picture = paint(kPictureW, kPictureH, [](float u, float) {
           return u > 0.5f ? Vec4{0.6f, 0.4f, 0.2f, 1} : Vec4{0, 0, 0, 0};
         });
       },
       kSome},
      {"alpha below 0.6", kFragment,
       [](World& w) { w.picture = uniform(kPictureW, kPictureH, {0, 0, 0, 150 / 255.f}); },
       kNone},
      {"inside the body, far from its edge", kFragment,
       [](World& w) { w.field = uniform(kFieldW, kFieldH, {1, 1, 0.9f, 0}); }, kNone},
      {"outside the body, far from its edge", kFragment,
       [](World& w) { w.field = uniform(kFieldW, kFieldH, {0, 0, 0.1f, 0}); }, kNone},
      {"a motion trail below 0.3", kFragment,
       [](World& w) { w.motion = uniform(kFieldW, kFieldH, {0.25f, 0, 0, 0}); }, kNone},
      {"no motion field: the trail is not asked", kFragment,
       [](World& w) {
         w.motion = uniform(kFieldW, kFieldH, {0, 0, 0, 0});
         w.useMotion = false;
       },
       kSome},
      {"a body slower than 0.15", kFragment, [&](World& w) { w.phys = slow; }, kNone},
      {"Water drips from a slow edge facing down", kWater,
       [&](World& w) {
         w.phys = slow;
         w.field = downEdge;
       },
       kDrips},
      {"Viscous drips too", kViscous,
       [&](World& w) {
         w.phys = slow;
         w.field = downEdge;
       },
       kDrips},
      {"Water on a slow edge facing up: no drip", kWater,
       [&](World& w) {
         w.phys = slow;
         w.field = upEdge;
       },
       kNone},
      {"Fragment does not drip", kFragment,
       [&](World& w) {
         w.phys = slow;
         w.field = downEdge;
       },
       kNone},
      {"Water on a fast edge facing down: born as usual", kWater,
       [&](World& w) { w.field = downEdge; }, kSome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    World w = edgeWorld(c.row);
    c.change(w);
    w.everyPointPasses = c.born == kSome && w.field.rgba == edgeWorld(c.row).field.rgba &&
                         w.phys.rgba == edgeWorld(c.row).phys.rgba &&
                         w.picture.rgba == edgeWorld(c.row).picture.rgba;
    int born = 0, drips = 0;
    for (int frame = 1; frame <= 6; ++frame) {
      w.seed = seedOf(frame);
      const Pieces got = stepAndCompare(w, deadPieces(), 1).back();
      born += births(got);
      for (Piece p : got)
        if (p.spawned() > 0.5f && p.vx() == 0.f && p.vy() == -0.05f) ++drips;
    }
    switch (c.born) {
      case kNone:
        EXPECT_EQ(born, 0);
        break;
      case kSome:
        EXPECT_GT(born, 100);
        EXPECT_EQ(drips, 0);
        break;
      case kDrips:
        // A quarter of the pieces that try, falling straight down.
        EXPECT_GT(born, 20);
        EXPECT_EQ(drips, born);
        break;
    }
  }
  // The rule of the first candidate is checked where the CPU's candidates are
  // the GPU's: nearly always; and it is checked on births at a later one.
  EXPECT_GT(candidatesAgreed_, births_ * 9 / 10) << candidatesAgreed_ << " of " << births_;
  EXPECT_GT(laterCandidates_, 0);
}

TEST_F(DebrisSim, SpawnChanceIsTheAmountTimesTheMaterialsRateCappedAt95Percent) {
  struct Case {
    const char* purpose;
    int row;
    float amount;
    double share;  // of the dead pieces born in one step
  };
  const Case cases[] = {
      {"Sand Dust at Debris 1: 1.8 asked for, 0.95 given", kSandDust, 1.f, 0.95},
      {"Fragment at Debris 1", kFragment, 1.f, 0.6},
      {"Fragment at Debris 0.5", kFragment, 0.5f, 0.3},
      {"Debris 0", kSparks, 0.f, 0.0},
  };
  constexpr int kFrames = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    World w = edgeWorld(c.row);
    w.amount = c.amount;
    int born = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
      w.seed = seedOf(frame * 37);
      born += births(stepAndCompare(w, deadPieces(), 1).back());
    }
    EXPECT_NEAR(born / double{kFrames * kDebrisPieces}, c.share, 0.04);
    EXPECT_LT(born, kFrames * kDebrisPieces);
  }
}

TEST_F(DebrisSim, PiecesCollideWithTheBodyTheFloorAndTheSidesAsTheirMaterialSays) {
  // A body over the right part of the frame, its wide blur rising into it.
  const FieldImage body = paint(kFieldW, kFieldH, [](float u, float) {
    return Vec4{u > 0.45f ? 1.f : 0.f, 0.8f, 0.2f + 0.6f * u, 0};
  });
  using History = std::vector<Pieces>;
  constexpr int kPiece = 40;
  struct Case {
    const char* purpose;
    int row;
    float collide, ground;
    Piece start;
    int steps;
    bool onBody;
    std::function<void(const History&)> expect;
  };
  Piece falling = livePiece(0.5f, 0.1f, 0.3f, -1.f, 4.9f, 0.02f);
  falling.tilt() = 1.f;
  Piece fallingSlowly = falling;
  fallingSlowly.gravity() = 0.05f;
  const Piece intoBody = livePiece(0.55f, 0.6f, 0.5f, 0.f, 0.f, 0.02f, 0.9f);
  Piece newborn = intoBody;
  newborn.life() = 1.f;
  Piece offPlane = intoBody;
  offPlane.z() = 0.3f;
  const auto fellThrough = [](const History& h) {
    Piece last = h.back()[kPiece];
    EXPECT_LT(last.y(), 0.03f);
  };
  const auto passedThroughBody = [](const History& h) {
    Piece first = h.front()[kPiece];
    EXPECT_GT(first.vx(), 0.45f);
  };
  const Case cases[] = {
      {"Solid bounces off the floor with restitution, slides to a stop and lies flat", kSolid,
       1.f, 1.f, falling, 90, false,
       [](const History& h) {
         float bounce = 0.f;
         for (const Pieces& p : h) bounce = std::max(bounce, p[kPiece].vy());
         EXPECT_GT(bounce, 0.06f);
         Piece last = h.back()[kPiece];
         EXPECT_FLOAT_EQ(last.y(), 0.03f + 0.01f);
         EXPECT_EQ(last.vy(), 0.f);
         EXPECT_LT(std::fabs(last.vx()), 0.01f);
         EXPECT_LT(std::fabs(last.tilt()), 0.01f);
       }},
      {"Collide 0: through the floor and out of the frame, where it dies", kSolid, 0.f, 1.f,
       falling, 40, false,
       [](const History& h) {
         for (const Pieces& p : h) {
           if (p[kPiece].y() < -0.2f) {
             EXPECT_EQ(p[kPiece].life(), 0.f);
           }
         }
         EXPECT_EQ(h.back()[kPiece].life(), 0.f);
       }},
      {"Ground 0: no floor", kSolid, 1.f, 0.f, falling, 20, false, fellThrough},
      {"gravity of 0.05 never lands", kSolid, 1.f, 1.f, fallingSlowly, 20, false, fellThrough},
      {"Light never collides", kLight, 1.f, 1.f, falling, 20, false, fellThrough},
      {"Sparks bounce off the frame's side", kSparks, 1.f, 1.f,
       livePiece(0.99f, 0.5f, 1.2f, 0.f, 2.2f, 0.007f), 6, false,
       [](const History& h) {
         Piece last = h.back()[kPiece];
         EXPECT_LT(last.vx(), -0.4f);
         EXPECT_LE(last.x(), 1.f);
       }},
      {"Collide 0: out through the side, dead beyond 1.2", kSparks, 0.f, 1.f,
       livePiece(0.99f, 0.5f, 1.2f, 0.f, 2.2f, 0.007f), 15, false,
       [](const History& h) { EXPECT_EQ(h.back()[kPiece].life(), 0.f); }},
      {"the body sends a piece back and pushes it out", kSolid, 1.f, 1.f, intoBody, 1, true,
       [](const History& h) {
         Piece first = h.front()[kPiece];
         EXPECT_LT(first.vx(), 0.f);
         // Free, it would be at 0.558.
         EXPECT_LT(first.x(), 0.552f);
       }},
      {"Collide 0.5: a softer bounce", kSolid, 0.5f, 1.f, intoBody, 1, true,
       [](const History& h) { EXPECT_LT(h.front()[kPiece].vx(), 0.f); }},
      {"Collide 0: through the body", kSolid, 0.f, 1.f, intoBody, 1, true, passedThroughBody},
      {"Light: through the body", kLight, 1.f, 1.f, intoBody, 1, true, passedThroughBody},
      {"a newborn piece passes for its first 0.08 s", kSolid, 1.f, 1.f, newborn, 1, true,
       passedThroughBody},
      {"a piece off the body's plane passes", kSolid, 1.f, 1.f, offPlane, 1, true,
       passedThroughBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    World w = emptyWorld(c.row);
    w.collide = c.collide;
    w.ground = c.ground;
    if (c.onBody) w.field = body;
    Pieces start = deadPieces();
    start[kPiece] = c.start;
    c.expect(stepAndCompare(w, start, c.steps));
  }
}

TEST_F(DebrisSim, ANewbornPiecesAtlasTileHoldsItsPatchOfThePicture) {
  World w = edgeWorld(kSolid);
  // Colour varying across the picture, so that every patch differs.
  const auto gradient = [](float u, float v) {
    return Vec4{std::round(u * 255.f) / 255.f, std::round(v * 255.f) / 255.f, 0.4f, 1.f};
  };
  w.picture = paint(kPictureW, kPictureH, gradient);
  // Decoy in the atlas: a tile not rewritten keeps it.
  const uint8_t decoy[4] = {10, 200, 30, 255};
  std::vector<uint8_t> decoyAtlas(vyrfx::kDebrisAtlasWidth * vyrfx::kDebrisAtlasHeight * 4);
  for (size_t k = 0; k < decoyAtlas.size(); ++k) decoyAtlas[k] = decoy[k % 4];
  {
    ffglqs::ScopedTexture bound(targets_.CurrentAtlas().Texture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, vyrfx::kDebrisAtlasWidth, vyrfx::kDebrisAtlasHeight,
                    GL_RGBA, GL_UNSIGNED_BYTE, decoyAtlas.data());
  }
  const Pieces born = stepAndCompare(w, deadPieces(), 1).back();
  ASSERT_GT(births(born), 10);
  ASSERT_LT(births(born), kDebrisPieces);

  const auto checkAtlas = [&](const Pieces& pieces, const std::vector<bool>& newborn) {
    const FieldImage atlas = vyrtest::readTexture(targets_.CurrentAtlas().Texture(),
                                                  vyrfx::kDebrisAtlasWidth,
                                                  vyrfx::kDebrisAtlasHeight);
    int wrong = 0;
    for (int i = 0; i < kDebrisPieces; ++i) {
      Piece p = pieces[i];
      const int tx = (i % 12) * 32, ty = (i / 12) * 32;
      for (int y = 0; y < 32 && wrong < 5; ++y)
        for (int x = 0; x < 32 && wrong < 5; ++x) {
          Vec4 expected{decoy[0] / 255.f, decoy[1] / 255.f, decoy[2] / 255.f, 1.f};
          if (newborn[i]) {
            const float lx = (x + 0.5f) / 16.f - 1.f, ly = (y + 0.5f) / 16.f - 1.f;
            expected = sampleLinear(w.picture, p.x() + lx * p.size() / w.aspect(),
                                    p.y() + ly * p.size());
          }
          for (int c = 0; c < 4; ++c) {
            if (std::fabs(atlas.channel(tx + x, ty + y, c) - expected[c]) > 2.5f / 255.f) {
              ADD_FAILURE() << "piece " << i << " texel " << x << "," << y << " channel " << c
                            << ": " << atlas.channel(tx + x, ty + y, c) << ", expected "
                            << expected[c];
              ++wrong;
              break;
            }
          }
        }
    }
  };
  std::vector<bool> newborn(kDebrisPieces);
  for (int i = 0; i < kDebrisPieces; ++i) newborn[i] = born[i].spawned() > 0.5f;
  checkAtlas(born, newborn);

  // A step later, with another picture and nobody born, the tiles keep
  // what they took at birth.
  w.amount = 0.f;
  w.picture = uniform(kPictureW, kPictureH, {1, 1, 1, 1});
  stepAndCompare(w, born, 1);
  w.picture = paint(kPictureW, kPictureH, gradient);
  checkAtlas(born, newborn);
}

}  // namespace
