/*
 * Finds the entry point of a loaded plug-in and calls it for one frame, with heap counting open
 * around that call alone. The named parameter sets to measure with are kept here too.
 */
#include "tools/frame-cost/FrameCall.h"

#include <dlfcn.h>

namespace framecost {

const std::vector<Setting>& knownSettings() {
  static const std::vector<Setting> settings = {
      {"defaults", {}},
      {"heavy",
       {{"Boxes", 1.f},
        {"Blob_Source", 0.f},  // Motion
        {"Studio_3D", 1.f},
        {"Volume_3D", 1.f},
        {"Material", 9.f},  // Sparks
        {"Debris", 1.f}}},
  };
  return settings;
}

ffgl::PlugMainFn entryPointOf(const std::string& path) {
  // RTLD_NOLOAD yields a handle only if the file is already loaded, so this never brings in a
  // plug-in by itself.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  const auto entry = reinterpret_cast<ffgl::PlugMainFn>(dlsym(handle, "plugMain"));
  dlclose(handle);  // the host's own handle keeps it loaded
  return entry;
}

FrameCall callFrame(ffgl::PlugMainFn plugMain, const vyrhost::Plugin::Instance& instance,
                    const vyrhost::InputTexture& input, unsigned hostFbo) {
  // The texture, the pointer array and the call record live on this stack, valid only until the
  // call returns.
  ffgl::Texture texture{};
  texture.Width = input.width;
  texture.Height = input.height;
  texture.HardwareWidth = input.hardwareWidth;
  texture.HardwareHeight = input.hardwareHeight;
  texture.Handle = input.texture;
  ffgl::Texture* textures[1] = {&texture};
  ffgl::ProcessOpenGL call{};
  call.numInputTextures = 1;
  call.inputTextures = textures;
  call.HostFBO = hostFbo;

  FrameCall result;
  // Opened after the arguments are built and closed before the answer is read, on one thread, as
  // the counts are thread-local.
  openFrameCall();
  const ffgl::FFMixed answer =
      plugMain(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&call), instance.id());
  result.heap = closeFrameCall();
  result.drawn = answer.UIntValue == ffgl::kSuccess;
  return result;
}

}  // namespace framecost
