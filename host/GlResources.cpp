// The host's own GL objects: input textures and framebuffers, and readback.
// Each helper saves the bindings it touches and puts them back, so a test can
// set up its host state first and still have it afterwards.
#include <GL/glew.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "host/VyrHost.h"

namespace vyrhost {
namespace {

GLint getInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Binds a 2D texture on unit 0 for uploads and restores unit, binding and
// unpack state on exit.
class ScopedUpload {
 public:
  // The initialisers run before the body, so the host's unit is read before GL_TEXTURE0 becomes
  // active. The old texture can be read only after that switch, because a 2D binding belongs to
  // the active unit.
  explicit ScopedUpload(GLuint texture)
      : activeUnit_(getInt(GL_ACTIVE_TEXTURE)),
        unpackBuffer_(getInt(GL_PIXEL_UNPACK_BUFFER_BINDING)),
        alignment_(getInt(GL_UNPACK_ALIGNMENT)),
        rowLength_(getInt(GL_UNPACK_ROW_LENGTH)) {
    glActiveTexture(GL_TEXTURE0);
    previous_ = getInt(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With an unpack buffer bound, GL would take the data pointer of an upload as an offset into
    // that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  // The old texture is bound again while unit 0 is still active, and the host's unit comes back
  // last. The other way round, the binding would land on the wrong unit.
  ~ScopedUpload() {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_));
    glActiveTexture(static_cast<GLenum>(activeUnit_));
  }
  ScopedUpload(const ScopedUpload&) = delete;
  ScopedUpload& operator=(const ScopedUpload&) = delete;

 private:
  GLint activeUnit_;
  GLint unpackBuffer_;
  GLint alignment_;
  GLint rowLength_;
  GLint previous_ = 0;
};

// Binds a framebuffer for drawing and reading; restores both on exit.
class ScopedFramebuffer {
 public:
  explicit ScopedFramebuffer(GLuint fbo)
      : draw_(getInt(GL_DRAW_FRAMEBUFFER_BINDING)), read_(getInt(GL_READ_FRAMEBUFFER_BINDING)) {
    // GL_FRAMEBUFFER sets the draw and the read binding together; the host may have had two
    // different ones, so both are saved.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFramebuffer() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
  }
  ScopedFramebuffer(const ScopedFramebuffer&) = delete;
  ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

 private:
  GLint draw_;
  GLint read_;
};

// Acts on the texture bound to the active unit, so callers run it inside a ScopedUpload. The
// maximum level of 0 matches the single level that is allocated.
void setSamplingParameters() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

GLsizei size(uint32_t value) { return static_cast<GLsizei>(value); }

}  // namespace

// Allocates the hardware size, fills it with magenta, then writes the image from texel (0, 0).
// With a 100x50 image in a 128x64 texture, 28 columns and 14 rows stay magenta, so sampling past
// the image shows. A hardware size of 0 means the image's own; one smaller than the image returns
// an empty InputTexture before any GL object exists. Null `rgba` leaves it all magenta.
InputTexture createInputTexture(const uint8_t* rgba, uint32_t width, uint32_t height,
                                uint32_t hardwareWidth, uint32_t hardwareHeight) {
  InputTexture tex;
  tex.width = width;
  tex.height = height;
  tex.hardwareWidth = hardwareWidth == 0 ? width : hardwareWidth;
  tex.hardwareHeight = hardwareHeight == 0 ? height : hardwareHeight;
  if (tex.hardwareWidth < width || tex.hardwareHeight < height) return InputTexture{};
  glGenTextures(1, &tex.texture);
  {
    ScopedUpload upload(tex.texture);
    static constexpr uint8_t kDecoy[4] = {255, 0, 255, 255};
    std::vector<uint8_t> decoy(static_cast<size_t>(tex.hardwareWidth) * tex.hardwareHeight * 4);
    for (size_t i = 0; i < decoy.size(); ++i) decoy[i] = kDecoy[i % 4];
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size(tex.hardwareWidth), size(tex.hardwareHeight), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, decoy.data());
    setSamplingParameters();
  }
  if (rgba != nullptr) updateInputTexture(tex, rgba);
  return tex;
}

// Replaces only the image area; the padding beyond it keeps its contents. `rgba` must hold width *
// height * 4 bytes without gaps between rows.
void updateInputTexture(const InputTexture& tex, const uint8_t* rgba) {
  ScopedUpload upload(tex.texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size(tex.width), size(tex.height), GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba);
}

void deleteInputTexture(InputTexture& tex) {
  if (tex.texture != 0) glDeleteTextures(1, &tex.texture);
  tex = InputTexture{};
}

// The pixel contents are undefined until something clears or draws. If GL finds the framebuffer
// incomplete, both objects are deleted and an empty struct is returned, so the caller has nothing
// to free.
HostFramebuffer createHostFramebuffer(uint32_t width, uint32_t height, bool floatColour) {
  HostFramebuffer fb;
  fb.width = width;
  fb.height = height;
  glGenTextures(1, &fb.colour);
  {
    ScopedUpload upload(fb.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, floatColour ? GL_RGBA32F : GL_RGBA8, size(width),
                 size(height), 0, GL_RGBA, floatColour ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    setSamplingParameters();
  }
  glGenFramebuffers(1, &fb.fbo);
  ScopedFramebuffer bind(fb.fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fb.colour, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // Deleting a bound framebuffer makes GL fall back to binding 0; `bind` still puts the host's
    // bindings back on return.
    glDeleteFramebuffers(1, &fb.fbo);
    glDeleteTextures(1, &fb.colour);
    return HostFramebuffer{};
  }
  return fb;
}

void deleteHostFramebuffer(HostFramebuffer& fb) {
  if (fb.fbo != 0) glDeleteFramebuffers(1, &fb.fbo);
  if (fb.colour != 0) glDeleteTextures(1, &fb.colour);
  fb = HostFramebuffer{};
}

void clearHostFramebuffer(const HostFramebuffer& fb, float r, float g, float b, float a) {
  ScopedFramebuffer bind(fb.fbo);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  // The scissor test would limit glClear() to the scissor box, so it is off for the clear and
  // comes back only if it was on.
  glDisable(GL_SCISSOR_TEST);
  GLfloat previous[4] = {0.f, 0.f, 0.f, 0.f};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(previous[0], previous[1], previous[2], previous[3]);
  if (scissor == GL_TRUE) glEnable(GL_SCISSOR_TEST);
}

namespace {

// Reads the rectangle as RGBA of the given component type into `pixels`,
// leaving the pack state and the bindings as they were.
void readRectangle(const HostFramebuffer& fb, int x, int y, int width, int height, GLenum type,
                   void* pixels) {
  ScopedFramebuffer bind(fb.fbo);
  const GLint packBuffer = getInt(GL_PIXEL_PACK_BUFFER_BINDING);
  const GLint alignment = getInt(GL_PACK_ALIGNMENT);
  const GLint rowLength = getInt(GL_PACK_ROW_LENGTH);
  // With a pack buffer bound, glReadPixels() would write into that buffer and take `pixels` as an
  // offset. RGBA rows are multiples of 4 bytes for both component types used here, so an alignment
  // of 4 adds no padding.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(x, y, width, height, GL_RGBA, type, pixels);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
}

}  // namespace

std::vector<uint8_t> readPixels(const HostFramebuffer& fb, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  readRectangle(fb, x, y, width, height, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Counts the pixels that are not valid premultiplied colours: alpha must be finite and in 0..1,
// each colour component finite and in 0..alpha. (0.5, 0.2, 0, 0.5) passes; (0.6, 0, 0, 0.5) is
// counted, once. Trailing floats that make no whole pixel are ignored.
size_t countInvalidPixels(const std::vector<float>& rgba) {
  size_t count = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float a = rgba[i + 3];
    bool valid = std::isfinite(a) && a >= 0.f && a <= 1.f;
    for (size_t c = 0; c < 3 && valid; ++c)
      valid = std::isfinite(rgba[i + c]) && rgba[i + c] >= 0.f && rgba[i + c] <= a;
    if (!valid) ++count;
  }
  return count;
}

std::vector<float> readPixelsFloat(const HostFramebuffer& fb, int x, int y, int width,
                                   int height) {
  if (width <= 0 || height <= 0) return {};
  std::vector<float> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  readRectangle(fb, x, y, width, height, GL_FLOAT, pixels.data());
  return pixels;
}

}  // namespace vyrhost
