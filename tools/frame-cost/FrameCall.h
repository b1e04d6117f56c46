// A frame as a host calls it, made straight into the plug-in's entry point so
// that no code of the test host runs inside the call, with the heap counted
// on this thread while the call is open (CallCount.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/VyrHost.h"
#include "tools/frame-cost/CallCount.h"

namespace framecost {

// A named set of parameter values the effect is measured with: "defaults"
// (none changed) and "heavy" (every costly feature on).
struct Setting {
  std::string name;
  std::vector<std::pair<std::string, float>> params;
};
const std::vector<Setting>& knownSettings();

// The entry point of a plug-in file the host has already loaded; null if
// there is none.
ffgl::PlugMainFn entryPointOf(const std::string& path);

struct FrameCall {
  bool drawn = false;  // the plug-in answered success
  HeapCounts heap;
};

// One process-frame call with `input` as the only input texture into the host
// framebuffer `hostFbo`. The host's GL state is the caller's to set and check.
FrameCall callFrame(ffgl::PlugMainFn plugMain, const vyrhost::Plugin::Instance& instance,
                    const vyrhost::InputTexture& input, unsigned hostFbo);

}  // namespace framecost
