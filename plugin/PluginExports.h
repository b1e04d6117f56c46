// Defines a plug-in module's two C entry points for one registration. Every
// module of ours is one effect: its entry source names the registration and
// includes this once. Modules are made with vyr_add_plugin_module
// (cmake/PluginModule.cmake), which defines VYR_MODULE_VERSION_MAJOR and
// VYR_MODULE_VERSION_MINOR from the project's version for the registration.
#pragma once

#include "plugin/HostAbi.h"
#include "plugin/PluginFrame.h"

#if defined(_WIN32)
#define VYR_EXPORT extern "C" __declspec(dllexport)
#else
#define VYR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define VYR_DEFINE_PLUGIN_EXPORTS(registration)                                            \
  VYR_EXPORT ffgl::FFMixed VYR_FFGL_CALL plugMain(uint32_t functionCode,                   \
                                                  ffgl::FFMixed inputValue,                \
                                                  void* instanceID) {                      \
    return ffglqs::Dispatch((registration), functionCode, inputValue, instanceID);         \
  }                                                                                        \
  VYR_EXPORT void VYR_FFGL_CALL SetLogCallback(ffgl::LogCallbackFn log) {                  \
    ffglqs::StoreLogCallback(log);                                                         \
  }
