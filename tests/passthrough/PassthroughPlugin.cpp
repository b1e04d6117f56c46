// "Vyr Passthrough": the smallest effect the plug-in frame can make. It copies
// its input (premultiplied, as hosts hand it) into the host's framebuffer, so
// a render through it shows what a host did with the pictures alone: the
// fixture of the vyr-render round trips and the baseline of its benchmark.
//
// `Probe` replaces the picture by what the host told the instance, for tests
// that check the host side: "Time" writes host time in milliseconds into red
// (high byte) and green (low byte), "Beat" writes the bar phase into blue.
// Both are opaque so that no alpha handling blurs the numbers.
#include <memory>

#include "plugin/Effect.h"
#include "plugin/Gl.h"
#include "plugin/GlScoped.h"
#include "plugin/HostAbi.h"
#include "plugin/PluginExports.h"
#include "plugin/PluginFrame.h"

namespace {

const char* const kPassthroughShader = R"(
uniform float hostTimeMs;
void main()
{
    if (Probe > 1.5) {
        fragColor = vec4(0.0, 0.0, floor(phase * 255.0 + 0.5) / 255.0, 1.0);
    } else if (Probe > 0.5) {
        float ms = clamp(floor(hostTimeMs + 0.5), 0.0, 65535.0);
        fragColor = vec4(floor(ms / 256.0) / 255.0, mod(ms, 256.0) / 255.0, 0.0, 1.0);
    } else {
        fragColor = texture(inputTexture, i_uv);
    }
}
)";

class Passthrough : public ffglqs::Effect {
 public:
  Passthrough() {
    AddOptionParam("Probe", {"Off", "Time", "Beat"}, 0);
    SetFragmentShader(kPassthroughShader);
  }

 protected:
  ffgl::FFResult render(const ffgl::ProcessOpenGL& frame) override {
    if (frame.numInputTextures < 1 || frame.inputTextures == nullptr || frame.inputTextures[0] == nullptr) {
      return ffgl::kFail;
    }
    const ffgl::Texture& input = *frame.inputTextures[0];
    if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return ffgl::kFail;
    ffglqs::Program& program = GetProgram();
    const ffgl::Viewport& viewport = GetViewport();
    ffglqs::ScopedFramebuffer target(frame.HostFBO);
    ffglqs::ScopedViewport area(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
                                static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    ffglqs::ScopedSamplerUnit unit(0, input.Handle);
    program.Set("inputTexture", 0);
    program.Set("maxUV", static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    program.Set("hostTimeMs", static_cast<float>(GetHostTime() * 1000.0));
    GetQuad().Draw();
    return ffgl::kSuccess;
  }
};

std::unique_ptr<ffglqs::Effect> MakePassthrough() { return std::make_unique<Passthrough>(); }

const ffglqs::Registration kRegistration = {
    {'V', 'P', 'T', 'H'}, "Vyr Passthrough", 2, 1, VYR_MODULE_VERSION_MAJOR, VYR_MODULE_VERSION_MINOR,
    &MakePassthrough,
};

}  // namespace

VYR_DEFINE_PLUGIN_EXPORTS(kRegistration)
