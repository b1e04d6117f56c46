// The plug-in module's two exports and its registration with the frame.
#include <memory>

#include "blob/PIXA_Lumiweave.h"
#include "plugin/HostAbi.h"
#include "plugin/PluginFrame.h"

namespace {

// A plain function, so its address fits the factory pointer; each call makes a new effect owned by
// the caller.
std::unique_ptr<ffglqs::Effect> MakeLumiweave() { return std::make_unique<vyrfx::PIXA_Lumiweave>(); }

// The id is four bare characters with no terminator. The numbers after the name are API 2.1, then
// plug-in version 1.0.
const ffglqs::Registration kRegistration = {
    {'7', 'Q', '3', '1'}, "Vyr Lumiweave", 2, 1, 1, 0, &MakeLumiweave,
};

}  // namespace

#if defined(_WIN32)
#define VYR_EXPORT extern "C" __declspec(dllexport)
#else
// extern "C" keeps the exported names unmangled, so they can be found by name.
#define VYR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VYR_EXPORT ffgl::FFMixed VYR_FFGL_CALL plugMain(uint32_t functionCode, ffgl::FFMixed inputValue,
                                                void* instanceID) {
  return ffglqs::Dispatch(kRegistration, functionCode, inputValue, instanceID);
}

VYR_EXPORT void VYR_FFGL_CALL SetLogCallback(ffgl::LogCallbackFn log) {
  ffglqs::StoreLogCallback(log);
}
