// The frei0r 1.2 filter interface for one registered effect: what the
// module's f0r_* entry points do (frei0r/Frei0rExports.h defines them). It
// knows no effect and no host; each instance renders with its own off-screen
// context (frei0r/OffscreenContext.h).
//
// Threads: frei0r lets a host call different instances from different threads
// at the same time, and construct or destroy on any thread. The effects share
// process-wide state (GL entry points, the shared target pool), so the GL work
// of all instances of the module runs one call at a time.
#pragma once

#include <memory>

#include "frei0r/Frei0rApi.h"
#include "plugin/Effect.h"

namespace vyrfrei0r {

struct Registration {
  const char* name;
  const char* author;
  const char* explanation;
  int majorVersion;
  int minorVersion;
  std::unique_ptr<ffglqs::Effect> (*factory)();
};

void GetPluginInfo(const Registration& registration, f0r_plugin_info_t* info);
void GetParamInfo(const Registration& registration, f0r_param_info_t* info, int index);
// Null, with the reason on standard error, when the effect cannot run: no EGL
// display, no OpenGL 4.1 core context, a size GL cannot hold, a program that
// does not compile.
f0r_instance_t Construct(const Registration& registration, unsigned width, unsigned height);
void Destruct(f0r_instance_t instance);
void SetParamValue(f0r_instance_t instance, f0r_param_t value, int index);
void GetParamValue(f0r_instance_t instance, f0r_param_t value, int index);
// A frame that cannot be drawn leaves as it came in, with one message on
// standard error for the instance. `caller` is a return address in the host's
// code: the instance's first frame reads from it what the host's time means
// (frei0r/HostClock.h).
void Update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe,
            const void* caller);

}  // namespace vyrfrei0r
