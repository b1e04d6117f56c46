// Everything one pass binds to draw into its target, restored when it ends:
// the target's framebuffer (draw and read), a viewport covering the target,
// and the pass program. Texture units are bound by the pass itself with
// ffglqs::ScopedSamplerUnit. What was bound before comes back: asked of GL (or
// of the frame's known bindings), or given as the state the caller recorded.
#pragma once

#include "plugin/GlScoped.h"
#include "plugin/Program.h"
#include "plugin/RenderTarget.h"

namespace vyrfx {

class PassScope {
 public:
  PassScope(const ffglqs::RenderTarget& target, const ffglqs::Program& program)
      : PassScope(target, program, ffglqs::BoundState::Current()) {}
  PassScope(const ffglqs::RenderTarget& target, const ffglqs::Program& program,
            const ffglqs::BoundState& outer)
      : PassScope(target.Framebuffer(), target.Width(), target.Height(), program, outer) {}
  // A pass that draws into several targets at once.
  PassScope(const ffglqs::MultiTarget& targets, const ffglqs::Program& program)
      : PassScope(targets.Framebuffer(), targets.Width(), targets.Height(), program,
                  ffglqs::BoundState::Current()) {}
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PassScope(GLuint framebuffer, GLsizei width, GLsizei height, const ffglqs::Program& program,
            const ffglqs::BoundState& outer)
      : framebuffer_(framebuffer, outer.framebuffer),
        viewport_({0, 0, width, height}, outer.viewport),
        program_(program.Id(), outer.program) {}

  ffglqs::ScopedFramebuffer framebuffer_;
  ffglqs::ScopedViewport viewport_;
  ffglqs::ScopedProgram program_;
};

}  // namespace vyrfx
