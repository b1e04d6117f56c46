// Everything one pass binds to draw into its target, restored when it ends:
// the target's framebuffer (draw and read), a viewport covering the target,
// and the pass program. Texture units are bound by the pass itself with
// ffglqs::ScopedSamplerUnit. What was bound before comes back: asked of GL, or
// given as the state the caller recorded.
#pragma once

#include "passes/RenderTargets.h"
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
      : PassScope(target.Framebuffer(), {target.Width(), target.Height()}, program, outer) {}
  // A pass that draws into several targets at once.
  PassScope(const ffglqs::MultiTarget& targets, const ffglqs::Program& program)
      : PassScope(targets.Framebuffer(), {targets.Width(), targets.Height()}, program,
                  ffglqs::BoundState::Current()) {}
  PassScope(const PassScope&) = delete;
  PassScope& operator=(const PassScope&) = delete;

 private:
  PassScope(GLuint framebuffer, PixelSize size, const ffglqs::Program& program,
            const ffglqs::BoundState& outer)
      : framebuffer_(framebuffer, outer.framebuffer),
        viewport_({0, 0, size.width, size.height}, outer.viewport),
        program_(program.Id(), outer.program) {}

  ffglqs::ScopedFramebuffer framebuffer_;
  ffglqs::ScopedViewport viewport_;
  ffglqs::ScopedProgram program_;
};

// A pass that updates a ping-pong pair: it draws into the pair's other side,
// reads the current side as `prevTex` on unit 1, gets the pair's `warm`, and
// turns the pair over when it ends.
class PairPassScope {
 public:
  PairPassScope(PingPongPair& pair, ffglqs::Program& program)
      : pair_(pair), pass_(pair.Next(), program), previous_(1, pair.Current().Texture()) {
    program.Set("prevTex", 1);
    program.Set("warm", pair.Warm());
  }
  ~PairPassScope() { pair_.Advance(); }
  PairPassScope(const PairPassScope&) = delete;
  PairPassScope& operator=(const PairPassScope&) = delete;

 private:
  PingPongPair& pair_;
  PassScope pass_;
  ffglqs::ScopedSamplerUnit previous_;
};

}  // namespace vyrfx
