// The GL context of one frei0r instance. frei0r hosts hand over frames in
// memory and no GL context, so each instance owns an OpenGL 4.1 core context,
// off-screen through EGL, and makes it current only for the length of one
// call, on whatever thread makes it. The thread may have a context of its own
// current (a host's preview, another plug-in): it is put back afterwards.
#pragma once

#include <memory>
#include <string>

namespace vyrfrei0r {

class OffscreenContext {
 public:
  // Null with `error` set when there is no EGL display or no OpenGL 4.1 core
  // context. The calling thread's current context is as it was either way.
  static std::unique_ptr<OffscreenContext> Create(std::string* error);
  // Destroys the context, which no thread may have current (every Current has
  // ended).
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  // The instance's context made current on this thread for the scope's life;
  // the thread's previous context (EGL or GLX, with its surfaces) is put back
  // when it ends, or nothing is current if nothing was.
  class Current {
   public:
    explicit Current(const OffscreenContext& context);
    ~Current();
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    // False when the context could not be made current: make no GL call.
    bool ok() const { return ok_; }

   private:
    struct Saved;
    const OffscreenContext& context_;
    std::unique_ptr<Saved> saved_;
    bool ok_ = false;
  };

 private:
  OffscreenContext(void* display, void* context) : display_(display), context_(context) {}
  void* display_;
  void* context_;
};

}  // namespace vyrfrei0r
