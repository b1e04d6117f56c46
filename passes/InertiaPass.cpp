#include "passes/PassScope.h"
#include "passes/Passes.h"

namespace vyrfx {

void RunInertiaPass(ffglqs::Program& program, const ffglqs::ScreenQuad& quad,
                    const ffglqs::RenderTarget& physField, float aspYX,
                    const ffglqs::RenderTarget& inertiaTarget) {
  PassScope pass(inertiaTarget, program);
  ffglqs::ScopedSamplerUnit phys(0, physField.Texture());
  program.Set("physTex", 0);
  program.Set("aspYX", aspYX);
  quad.Draw();
}

}  // namespace vyrfx
