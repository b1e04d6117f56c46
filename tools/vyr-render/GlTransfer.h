// Moving frames into and out of GL without stalling the render: pixel-unpack
// buffers that the decoder fills while they are mapped, and pixel-pack
// buffers read back behind a fence, so that the copy of frame N-1 to the
// encoder runs while frame N renders. Every call here is made on the GL
// thread; only the mapped memory is handed to other threads. Each call puts
// the bindings it touches back to 0 (or the host's framebuffer), as the host
// state check expects between the plug-in's calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyrrender {

class UploadRing {
 public:
  ~UploadRing() = default;  // GL objects go in release(), with the context current
  // `slots` buffers of width x height RGBA8, each mapped for writing.
  bool create(int width, int height, int slots, std::string* error);
  int slots() const { return static_cast<int>(buffers_.size()); }
  // The slot's mapped memory; valid until upload() of that slot.
  uint8_t* memory(int slot) const { return mapped_[static_cast<size_t>(slot)]; }
  // Unmaps the slot, copies it into `texture` (RGBA8 of at least the ring's
  // size, picture in its lower-left corner) and maps the slot again.
  bool upload(int slot, uint32_t texture, std::string* error);
  void release();

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> buffers_;
  std::vector<uint8_t*> mapped_;
};

class ReadbackRing {
 public:
  ~ReadbackRing() = default;  // GL objects go in release(), with the context current
  bool create(int width, int height, int slots, std::string* error);
  int slots() const { return static_cast<int>(buffers_.size()); }
  // Queues a copy of the framebuffer's lower-left width x height into the
  // slot and a fence behind it; returns at once.
  void start(int slot, uint32_t framebuffer);
  // Waits for the slot's fence and maps it for reading. The memory stays
  // valid, for any thread, until finish(slot).
  const uint8_t* map(int slot, std::string* error);
  void finish(int slot);
  void release();

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> buffers_;
  std::vector<void*> fences_;
  std::vector<bool> mapped_;
};

}  // namespace vyrrender
