/*
 * Keeps two rings of pixel buffers through which frames pass between CPU memory and GL. An upload
 * slot stays mapped for writing between calls: upload() unmaps it, copies its pixels into a
 * texture and maps it again, so the pointer from memory() has to be fetched anew afterwards. A
 * readback slot goes through start(), map() and finish() in that order, and a fence tells map()
 * when the pixels have arrived. Both rings need release() while the context is current, since
 * their destructors delete no GL objects.
 */
#include "tools/vyr-render/GlTransfer.h"

#include <GL/glew.h>

namespace vyrrender {
namespace {

// The first factor is widened before the multiplication, so where GLsizeiptr has 64 bits a size of
// 32768 x 16384 gives 2147483648 bytes instead of overflowing int.
GLsizeiptr frameBytes(int width, int height) { return static_cast<GLsizeiptr>(width) * height * 4; }

// The previous buffer is orphaned rather than waited for, so mapping never
// waits for an upload still in flight.
uint8_t* mapForWriting(GLuint buffer, GLsizeiptr bytes) {
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  void* memory = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  // The mapping belongs to the buffer, not to the binding point, so the pointer stays usable after
  // this unbind.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  return static_cast<uint8_t*>(memory);
}

}  // namespace

bool UploadRing::create(int width, int height, int slots, std::string* error) {
  width_ = width;
  height_ = height;
  buffers_.assign(static_cast<size_t>(slots), 0);
  mapped_.assign(static_cast<size_t>(slots), nullptr);
  glGenBuffers(slots, buffers_.data());
  for (size_t i = 0; i < buffers_.size(); ++i) {
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers_[i]);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, frameBytes(width, height), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    mapped_[i] = mapForWriting(buffers_[i], frameBytes(width, height));
    // Slots not reached yet still hold nullptr, so release() unmaps only those that were mapped.
    if (mapped_[i] == nullptr) {
      *error = "cannot map a pixel-unpack buffer of " + std::to_string(width) + "x" + std::to_string(height);
      release();
      return false;
    }
  }
  return true;
}

bool UploadRing::upload(int slot, uint32_t texture, std::string* error) {
  const GLuint buffer = buffers_[static_cast<size_t>(slot)];
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  // The unmap has to come first, because GL may not read from a buffer mapped this way. It also
  // ends the life of the slot's old pointer.
  const bool intact = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
  mapped_[static_cast<size_t>(slot)] = nullptr;
  if (intact) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // With an unpack buffer bound, the last argument is an offset into that buffer, so nullptr
    // means its first byte, not missing data.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Done even after lost contents, so that the slot gets new memory whether or not this picture
  // reached the texture.
  mapped_[static_cast<size_t>(slot)] = mapForWriting(buffer, frameBytes(width_, height_));
  // A buffer whose contents the system lost while mapped is reported, not
  // uploaded as garbage.
  if (!intact || mapped_[static_cast<size_t>(slot)] == nullptr) {
    *error = intact ? "cannot map a pixel-unpack buffer again" : "a pixel-unpack buffer lost its contents";
    return false;
  }
  return true;
}

void UploadRing::release() {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (mapped_[i] != nullptr) {
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers_[i]);
      glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
  }
  if (!buffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
  buffers_.clear();
  mapped_.clear();
}

bool ReadbackRing::create(int width, int height, int slots, std::string* error) {
  width_ = width;
  height_ = height;
  buffers_.assign(static_cast<size_t>(slots), 0);
  fences_.assign(static_cast<size_t>(slots), nullptr);
  mapped_.assign(static_cast<size_t>(slots), false);
  glGenBuffers(slots, buffers_.data());
  for (GLuint buffer : buffers_) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_PACK_BUFFER, frameBytes(width, height), nullptr, GL_STREAM_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (glGetError() != GL_NO_ERROR) {
    *error = "cannot make pixel-pack buffers of " + std::to_string(width) + "x" + std::to_string(height);
    release();
    return false;
  }
  return true;
}

void ReadbackRing::start(int slot, uint32_t framebuffer) {
  GLint draw = 0;
  GLint read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[static_cast<size_t>(slot)]);
  // With a pack buffer bound, nullptr is offset 0 in it, and the call can return before the pixels
  // are there.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  // Placed after the read, so a signalled fence means the copy is complete. map() is what takes
  // the fence out again, so a slot must be mapped before it is started a second time.
  fences_[static_cast<size_t>(slot)] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Sets the queued work going now, so it runs while this thread goes on.
  glFlush();
}

const uint8_t* ReadbackRing::map(int slot, std::string* error) {
  const size_t i = static_cast<size_t>(slot);
  GLsync fence = static_cast<GLsync>(fences_[i]);
  // The slot gives up its fence before the wait, so release() cannot delete it again, whichever
  // way this call ends.
  fences_[i] = nullptr;
  if (fence != nullptr) {
    GLenum status = GL_TIMEOUT_EXPIRED;
    // A frame that takes minutes is a hung driver, not a slow effect.
    for (int waited = 0; waited < 600 && status == GL_TIMEOUT_EXPIRED; ++waited) {
      // The timeout is in nanoseconds, so each round waits up to one second and 600 rounds make
      // ten minutes. A failed wait also ends the loop, as only an expired timeout repeats it.
      status = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
    }
    glDeleteSync(fence);
    if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED) {
      *error = "a frame's readback did not complete";
      return nullptr;
    }
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[i]);
  const void* memory = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, frameBytes(width_, height_), GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (memory == nullptr) {
    *error = "cannot map a pixel-pack buffer";
    return nullptr;
  }
  mapped_[i] = true;
  return static_cast<const uint8_t*>(memory);
}

void ReadbackRing::finish(int slot) {
  const size_t i = static_cast<size_t>(slot);
  // A slot that is not mapped is left alone, which lets release() call this for every slot.
  if (!mapped_[i]) return;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[i]);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  mapped_[i] = false;
}

void ReadbackRing::release() {
  for (size_t i = 0; i < buffers_.size(); ++i) {
    finish(static_cast<int>(i));
    // A fence is still here only if the slot was started and never mapped.
    if (fences_[i] != nullptr) glDeleteSync(static_cast<GLsync>(fences_[i]));
  }
  if (!buffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
  buffers_.clear();
  fences_.clear();
  mapped_.clear();
}

}  // namespace vyrrender
