// The frame loop of vyr-render, on three threads: one decodes into mapped
// pixel-unpack buffers, the GL thread (the caller, whose context is current)
// uploads, calls the plug-in and starts each frame's readback, and one
// encodes. Small bounded queues between them keep memory flat and let each
// stage run while the others work on neighbouring frames.
#pragma once

#include <cstdint>
#include <string>

#include "host/VyrHost.h"
#include "tools/vyr-render/ContactSheet.h"
#include "tools/vyr-render/FrameQueue.h"
#include "tools/vyr-render/Progress.h"
#include "tools/vyr-render/VideoInput.h"
#include "tools/vyr-render/VideoOutput.h"

namespace vyrrender {

struct PipelineSetup {
  vyrhost::Plugin::Instance* instance = nullptr;
  vyrhost::HostFramebuffer target;  // the size of the source's frames
  double bpm = 120.0;
  // With stats, each frame call is timed between two glFinish calls, so
  // that the rendering the plug-in queued counts as its own time (rather than
  // landing in whichever later call waits for it) and the host's own queued
  // work does not.
  bool measure = false;
  Progress* progress = nullptr;
  ContactSheet* sheet = nullptr;  // null: none
};

struct PipelineResult {
  int64_t frames = 0;         // frames the sink took
  double pluginSeconds = 0.0; // in code 17 calls
};

// Runs until the source ends, a stage fails or the render is interrupted;
// the first failure is in control.error(). The sink is not finished here.
PipelineResult runPipeline(const PipelineSetup& setup, FrameSource& source, FrameSink& sink,
                           RenderControl& control);

// Bar phase of a 4-beat bar at `seconds` of host time and `bpm`, in [0, 1).
float barPhaseAt(double seconds, double bpm);

}  // namespace vyrrender
