// The passes' scopes: ffglqs::PassScope (plugin/PassScope.h) for a pass that draws
// into one target, PairPassScope for one that updates a ping-pong pair.
#pragma once

#include "passes/RenderTargets.h"
#include "plugin/GlScoped.h"
#include "plugin/PassScope.h"
#include "plugin/Program.h"

namespace vyrfx {

// A pass that updates a ping-pong pair: it draws into the pair's other side,
// reads the current side as `prevTex` on unit 1, gets the pair's `warm`, and
// turns the pair over when it ends.
class PairPassScope {
 public:
  PairPassScope(PingPongPair& pair, ffglqs::Program& program)
      : pair_(pair), pass_(pair.Next(), program), previous_(1, pair.Current().Texture()) {
    setPairUniforms(program);
  }
  // The same through `drawInto`, a framebuffer of several targets with the
  // pair's next side among them.
  PairPassScope(PingPongPair& pair, const ffglqs::MultiTarget& drawInto, ffglqs::Program& program)
      : pair_(pair), pass_(drawInto, program), previous_(1, pair.Current().Texture()) {
    setPairUniforms(program);
  }
  ~PairPassScope() { pair_.Advance(); }
  PairPassScope(const PairPassScope&) = delete;
  PairPassScope& operator=(const PairPassScope&) = delete;

 private:
  void setPairUniforms(ffglqs::Program& program) const {
    program.Set("prevTex", 1);
    program.Set("warm", pair_.Warm());
  }

  PingPongPair& pair_;
  ffglqs::PassScope pass_;
  ffglqs::ScopedSamplerUnit previous_;
};

}  // namespace vyrfx
