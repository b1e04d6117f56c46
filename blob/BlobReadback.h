// Copies a field texture back to the CPU without stalling the GPU: the pixels
// go into a pixel-pack buffer, a fence marks when they are there, and the
// fence is only ever polled with a zero timeout. At most one readback is in
// flight; a new one starts only once the last one was consumed or failed, so
// what the CPU sees is at best one frame old.
//
// Every call leaves the host's GL state as it found it: the pixel-pack buffer
// binding, the pack alignment and the framebuffer bindings.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/Gl.h"

namespace vyrfx {

class BlobReadback {
 public:
  // The two GL calls whose outcome decides what the analysis does. Tests
  // replace them to record how the fence is polled and to make the wait or
  // the mapping fail; everything else goes straight to GL.
  using ClientWaitSyncFn = GLenum (*)(GLsync fence, GLbitfield flags, GLuint64 timeout);
  using MapBufferRangeFn = void* (*)(GLenum target, GLintptr offset, GLsizeiptr length,
                                     GLbitfield access);
  struct GlCalls {
    ClientWaitSyncFn clientWaitSync;
    MapBufferRangeFn mapBufferRange;
  };
  static GlCalls DefaultGlCalls();

  enum class Poll {
    kIdle,     // nothing was in flight
    kPending,  // the GPU has not finished; polled again next time
    kFailed,   // the wait or the mapping failed; the readback is dropped
    kReady,    // the pixels are in; the readback is consumed
  };

  BlobReadback() = default;
  BlobReadback(const BlobReadback&) = delete;
  BlobReadback& operator=(const BlobReadback&) = delete;
  ~BlobReadback() = default;  // GL objects go in Release(), with the context current

  // Polls the readback in flight without waiting. On kReady, `pixels` holds
  // PendingWidth() x PendingHeight() RGBA floats, rows bottom-up.
  Poll Collect(std::vector<float>& pixels);

  // Starts a readback of the colour of `framebuffer`, width x height pixels
  // from its origin, unless one is in flight or the size is not positive.
  // `channel` is remembered with it for the analysis. False when nothing
  // was started.
  bool Start(GLuint framebuffer, int32_t width, int32_t height, int32_t channel);

  // Abandons the readback in flight and deletes the buffer; safe to call twice.
  void Release();

  bool InFlight() const { return fence != nullptr; }
  // Size and channel of the readback in flight or just collected.
  int32_t PendingWidth() const { return pendingWidth; }
  int32_t PendingHeight() const { return pendingHeight; }
  int32_t PendingChannel() const { return pendingChannel; }
  GLuint Buffer() const { return pbo; }
  int64_t BufferBytes() const { return pboBytes; }

  void SetGlCalls(const GlCalls& calls) { gl = calls; }

 private:
  bool Map(std::vector<float>& pixels);

  GLuint pbo = 0;
  int64_t pboBytes = 0;
  GLsync fence = nullptr;
  int32_t pendingWidth = 0;
  int32_t pendingHeight = 0;
  int32_t pendingChannel = 0;
  GlCalls gl = DefaultGlCalls();
};

}  // namespace vyrfx
