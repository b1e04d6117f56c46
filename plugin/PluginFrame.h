// The host-facing frame: answers the FFGL 2.x function codes for one
// registered effect, keeps the process-wide prototype and the live instances.
#pragma once

#include <cstdint>
#include <memory>

#include "plugin/Effect.h"
#include "plugin/HostAbi.h"

namespace ffglqs {

struct Registration {
  char uniqueId[4];
  const char* name;  // at most 16 characters are shown to hosts
  uint32_t apiMajor;
  uint32_t apiMinor;
  uint32_t pluginMajor;
  uint32_t pluginMinor;
  std::unique_ptr<Effect> (*factory)();
};

// Answers one host call. Never throws; any failure is the FFGL failure value.
ffgl::FFMixed Dispatch(const Registration& registration, uint32_t functionCode,
                       ffgl::FFMixed input, void* instanceId);

// The name of the registration that made the instances (at most 16
// characters, as hosts show it); empty before the first instance.
const char* RegisteredName();

// The host's log function: stored, never called (messages go elsewhere).
void StoreLogCallback(ffgl::LogCallbackFn log);

}  // namespace ffglqs
