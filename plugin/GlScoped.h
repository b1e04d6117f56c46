// Scoped GL bindings. The host hands us its context in its default state and
// expects it back after every call; binding through these objects makes every
// early return restore what it changed.
//
// Every scope puts back what was bound when it began, so scopes nest: a pass
// may run inside the frame's own scopes and leaves them as they were. A scope
// made without a previous value asks GL for it; one given the previous value
// (because the caller recorded it once, say at the start of a frame) asks GL
// nothing.
#pragma once

#include "plugin/Gl.h"

namespace ffglqs {

// What is bound for drawing and reading.
struct FramebufferBinding {
  GLuint draw = 0;
  GLuint read = 0;
  static FramebufferBinding Current();
};

// A viewport rectangle as glViewport takes it.
struct ViewportRect {
  GLint x = 0;
  GLint y = 0;
  GLsizei width = 0;
  GLsizei height = 0;
  static ViewportRect Current();
};

// The program in use.
GLuint CurrentProgram();

// The bindings a run of passes nests inside, recorded once so that each
// pass's scope restores them without asking GL.
struct BoundState {
  FramebufferBinding framebuffer;
  ViewportRect viewport;
  GLuint program = 0;
  static BoundState Current();
};

// What is bound while one call of the host draws a frame, known without
// asking GL: recorded once when the frame begins and kept up to date by every
// scope of this file as it binds and restores. While a FrameBindings exists
// on the calling thread, a scope made without a previous value takes it from
// here; outside a frame it asks GL. Queries can stall a driver that runs GL
// on a thread of its own, once per query. Frames nest: one begun inside
// another follows its own bindings and hands the outer one's back when it ends.
struct KnownBindings {
  static constexpr GLuint kUnits = 16;  // texture units followed; others are asked of GL
  FramebufferBinding framebuffer;
  ViewportRect viewport;
  GLuint program = 0;
  GLenum activeUnit = GL_TEXTURE0;
  GLuint textures[kUnits] = {};  // GL_TEXTURE_2D on each unit
  GLuint packBuffer = 0;
};

class FrameBindings {
 public:
  explicit FrameBindings(const KnownBindings& start);
  ~FrameBindings();
  FrameBindings(const FrameBindings&) = delete;
  FrameBindings& operator=(const FrameBindings&) = delete;
  // The bindings of the frame in progress on this thread, or null.
  static KnownBindings* Active();

 private:
  KnownBindings known_;
  KnownBindings* outer_;
};

// Keep the frame's known bindings (if a frame is in progress) in step with GL.
void NoteFramebuffer(FramebufferBinding binding);
void NoteViewport(ViewportRect rect);
void NoteProgram(GLuint program);
void NoteTexture(GLenum unit, GLuint texture);  // unit as GL_TEXTURE0 + i
void NoteActiveTexture(GLuint texture);         // on the active unit
void NotePackBuffer(GLuint buffer);

// Binds a framebuffer for drawing and reading; restores both previous bindings.
class ScopedFramebuffer {
 public:
  explicit ScopedFramebuffer(GLuint fbo) : ScopedFramebuffer(fbo, FramebufferBinding::Current()) {}
  ScopedFramebuffer(GLuint fbo, FramebufferBinding previous) : previous_(previous) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    NoteFramebuffer({fbo, fbo});
  }
  ~ScopedFramebuffer() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, previous_.draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, previous_.read);
    NoteFramebuffer(previous_);
  }
  ScopedFramebuffer(const ScopedFramebuffer&) = delete;
  ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

 private:
  FramebufferBinding previous_;
};

// Binds a 2D texture on the active unit; restores the texture bound there before.
class ScopedTexture {
 public:
  explicit ScopedTexture(GLuint texture) : ScopedTexture(texture, Current()) {}
  ScopedTexture(GLuint texture, GLuint previous) : previous_(previous) {
    glBindTexture(GL_TEXTURE_2D, texture);
    NoteActiveTexture(texture);
  }
  ~ScopedTexture() {
    glBindTexture(GL_TEXTURE_2D, previous_);
    NoteActiveTexture(previous_);
  }
  ScopedTexture(const ScopedTexture&) = delete;
  ScopedTexture& operator=(const ScopedTexture&) = delete;

  static GLuint Current();

 private:
  GLuint previous_;
};

// Binds a 2D texture on a given unit. Afterwards that unit holds what it held
// before and the active unit is the one that was active before. The previous
// value is the texture on `unit` with the given unit active.
class ScopedSamplerUnit {
 public:
  struct Previous {
    GLenum activeUnit = GL_TEXTURE0;
    GLuint texture = 0;
    static Previous Current(GLuint unit);
  };
  ScopedSamplerUnit(GLuint unit, GLuint texture)
      : ScopedSamplerUnit(unit, texture, Previous::Current(unit)) {}
  ScopedSamplerUnit(GLuint unit, GLuint texture, Previous previous)
      : unit_(unit), previous_(previous) {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(previous_.activeUnit);
    NoteTexture(GL_TEXTURE0 + unit_, texture);
  }
  ~ScopedSamplerUnit() {
    glActiveTexture(GL_TEXTURE0 + unit_);
    glBindTexture(GL_TEXTURE_2D, previous_.texture);
    glActiveTexture(previous_.activeUnit);
    NoteTexture(GL_TEXTURE0 + unit_, previous_.texture);
  }
  ScopedSamplerUnit(const ScopedSamplerUnit&) = delete;
  ScopedSamplerUnit& operator=(const ScopedSamplerUnit&) = delete;

 private:
  GLuint unit_;
  Previous previous_;
};

// Uses a program; restores the one in use before.
class ScopedProgram {
 public:
  explicit ScopedProgram(GLuint program) : ScopedProgram(program, CurrentProgram()) {}
  ScopedProgram(GLuint program, GLuint previous) : previous_(previous) {
    glUseProgram(program);
    NoteProgram(program);
  }
  ~ScopedProgram() {
    glUseProgram(previous_);
    NoteProgram(previous_);
  }
  ScopedProgram(const ScopedProgram&) = delete;
  ScopedProgram& operator=(const ScopedProgram&) = delete;

 private:
  GLuint previous_;
};

// Sets the viewport; restores the one that was set before.
class ScopedViewport {
 public:
  ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height)
      : ScopedViewport({x, y, width, height}, ViewportRect::Current()) {}
  ScopedViewport(ViewportRect rect, ViewportRect previous) : previous_(previous) {
    glViewport(rect.x, rect.y, rect.width, rect.height);
    NoteViewport(rect);
  }
  ~ScopedViewport() {
    glViewport(previous_.x, previous_.y, previous_.width, previous_.height);
    NoteViewport(previous_);
  }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  ViewportRect previous_;
};

// Binds a buffer to GL_PIXEL_PACK_BUFFER and puts the previous binding back:
// a pack buffer left bound would turn the host's own glReadPixels calls into
// writes into our buffer.
class ScopedPackBuffer {
 public:
  explicit ScopedPackBuffer(GLuint buffer);
  ~ScopedPackBuffer() {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, previous_);
    NotePackBuffer(previous_);
  }
  ScopedPackBuffer(const ScopedPackBuffer&) = delete;
  ScopedPackBuffer& operator=(const ScopedPackBuffer&) = delete;

 private:
  GLuint previous_ = 0;
};

}  // namespace ffglqs
