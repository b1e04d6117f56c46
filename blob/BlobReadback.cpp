#include "blob/BlobReadback.h"

#include <cstring>

#include "plugin/GlScoped.h"

namespace vyrfx {
namespace {

// GLEW's entry points are variables filled in at load time, so the defaults
// call through them rather than taking their values now.
GLenum GlClientWaitSync(GLsync fence, GLbitfield flags, GLuint64 timeout) {
  return glClientWaitSync(fence, flags, timeout);
}

void* GlMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  return glMapBufferRange(target, offset, length, access);
}

int64_t ReadbackBytes(int32_t width, int32_t height) {
  return static_cast<int64_t>(width) * static_cast<int64_t>(height) * 4 *
         static_cast<int64_t>(sizeof(float));
}

}  // namespace

BlobReadback::GlCalls BlobReadback::DefaultGlCalls() { return {GlClientWaitSync, GlMapBufferRange}; }

BlobReadback::Poll BlobReadback::Collect(std::vector<float>& pixels) {
  if (!fence) return Poll::kIdle;
  // Zero timeout: the CPU never waits for the GPU here. The flush bit makes
  // sure the fence reaches the GPU, so that a later poll can see it signalled.
  const GLenum status = gl.clientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  if (status == GL_TIMEOUT_EXPIRED) return Poll::kPending;
  glDeleteSync(fence);
  fence = nullptr;
  if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) return Poll::kFailed;
  return Map(pixels) ? Poll::kReady : Poll::kFailed;
}

bool BlobReadback::Map(std::vector<float>& pixels) {
  const int64_t bytes = ReadbackBytes(pendingWidth, pendingHeight);
  if (pbo == 0 || bytes <= 0 || bytes > pboBytes) return false;
  ffglqs::ScopedPackBuffer bound(pbo);
  const void* mapped = gl.mapBufferRange(GL_PIXEL_PACK_BUFFER, 0,
                                         static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT);
  if (!mapped) return false;
  pixels.resize(static_cast<size_t>(bytes) / sizeof(float));
  std::memcpy(pixels.data(), mapped, static_cast<size_t>(bytes));
  // GL_FALSE means the store was lost while mapped (a mode switch, say):
  // what was copied cannot be trusted.
  return glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
}

bool BlobReadback::Start(GLuint framebuffer, int32_t width, int32_t height, int32_t channel) {
  if (fence || framebuffer == 0 || width <= 0 || height <= 0) return false;
  const int64_t bytes = ReadbackBytes(width, height);
  if (pbo == 0) glGenBuffers(1, &pbo);
  if (pbo == 0) return false;
  ffglqs::ScopedPackBuffer bound(pbo);
  if (bytes != pboBytes) {
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    pboBytes = bytes;
  }
  {
    ffglqs::ScopedFramebuffer source(framebuffer);
    // A row of RGBA floats is 16 bytes a texel, a multiple of 8, the largest
    // pack alignment GL allows: whatever alignment the host left set, the rows
    // come out packed, so it is neither asked for nor changed.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, nullptr);
  }
  fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  pendingWidth = width;
  pendingHeight = height;
  pendingChannel = channel;
  return fence != nullptr;
}

void BlobReadback::Release() {
  if (fence) glDeleteSync(fence);
  fence = nullptr;
  if (pbo != 0) glDeleteBuffers(1, &pbo);
  pbo = 0;
  pboBytes = 0;
}

}  // namespace vyrfx
