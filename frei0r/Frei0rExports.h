// Defines a frei0r module's entry points for one registration
// (frei0r/Frei0rFrame.h). The module's entry source names the registration
// and includes this once; frei0r/exports.map keeps every other symbol hidden.
#pragma once

#include "frei0r/Frei0rFrame.h"

// Turns one registration into the C functions a frei0r host looks up by name, each a thin wrapper
// that passes the host's arguments on to the shared functions in vyrfrei0r. Metadata calls and
// construction take the registration; later calls need only the instance handle that construction
// returned, or null if it failed. The linkage keeps the names unmangled, and the visibility
// attribute exports them even when the build hides symbols by default.
#define VYR_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

// The registration must outlive every instance, because an instance keeps a reference to it: pass
// a namespace-scope object, not a temporary. The return address has to be taken in the exported
// function itself, where it points into the host; taken inside Update it would point into this
// module, and the meaning of the host's time is learned from it on the first frame. For the same
// reason f0r_update2 calls Update directly instead of going through f0r_update. Its second and
// third inputs are ignored, as the module is a filter. Notes inside the macro need the block form,
// since a line comment would swallow the continued lines.
#define VYR_DEFINE_FREI0R_EXPORTS(registration)                                                  \
  /* Nothing to set up per load: the effect is described on first need. */                      \
  VYR_FREI0R_EXPORT int f0r_init(void) { return 1; }                                             \
  VYR_FREI0R_EXPORT void f0r_deinit(void) {}                                                     \
  VYR_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {                          \
    vyrfrei0r::GetPluginInfo((registration), info);                                              \
  }                                                                                              \
  VYR_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {                 \
    vyrfrei0r::GetParamInfo((registration), info, index);                                        \
  }                                                                                              \
  VYR_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {      \
    return vyrfrei0r::Construct((registration), width, height);                                  \
  }                                                                                              \
  VYR_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { vyrfrei0r::Destruct(instance); } \
  VYR_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t value,         \
                                             int index) {                                        \
    vyrfrei0r::SetParamValue(instance, value, index);                                            \
  }                                                                                              \
  VYR_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t value,         \
                                             int index) {                                        \
    vyrfrei0r::GetParamValue(instance, value, index);                                            \
  }                                                                                              \
  VYR_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double time,                        \
                                    const uint32_t* inframe, uint32_t* outframe) {               \
    vyrfrei0r::Update(instance, time, inframe, outframe, __builtin_return_address(0));           \
  }                                                                                              \
  VYR_FREI0R_EXPORT void f0r_update2(f0r_instance_t instance, double time,                       \
                                     const uint32_t* inframe1, const uint32_t*, const uint32_t*, \
                                     uint32_t* outframe) {                                       \
    vyrfrei0r::Update(instance, time, inframe1, outframe, __builtin_return_address(0));          \
  }
