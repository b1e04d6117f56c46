// Everything one pass binds to draw into its target, restored when it ends:
// the target's framebuffer (draw and read), a viewport covering the target,
// and the pass program. Texture units are bound by the pass itself with
// ScopedSamplerUnit. What was bound before comes back: asked of GL (or
// of the frame's known bindings), or given as the state the caller recorded.
#pragma once

#include "plugin/GlScoped.h"
#include "plugin/Program.h"
#include "plugin/RenderTarget.h"

namespace ffglqs {

class PassScope {
 public:
  PassScope(const RenderTarget& target, const Program& program)
      : PassScope(target, program, BoundState::Current()) {}
  PassScope(const RenderTarget& target, const Program& program,
            const BoundState& outer)
      : PassScope(target.Framebuffer(), target.Width(), target.Height(), program, outer) {}
  // A pass that draws into several targets at once.
  PassScope(const MultiTarget& targets, const Program& program)
      : PassScope(targets.Framebuffer(), targets.Width(), targets.Height(), program,
                  BoundState::Current()) {}
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PassScope(GLuint framebuffer, GLsizei width, GLsizei height, const Program& program,
            const BoundState& outer)
      : framebuffer_(framebuffer, outer.framebuffer),
        viewport_({0, 0, width, height}, outer.viewport),
        program_(program.Id(), outer.program) {}

  ScopedFramebuffer framebuffer_;
  ScopedViewport viewport_;
  ScopedProgram program_;
};

}  // namespace ffglqs
