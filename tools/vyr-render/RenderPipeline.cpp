#include "tools/vyr-render/RenderPipeline.h"

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include "tools/vyr-render/GlTransfer.h"

namespace vyrrender {
namespace {

// Three of each: one being filled (or read), one in the queue, one in use by
// the other side, so that no stage waits while its neighbour is busy.
constexpr int kUploadSlots = 3;
constexpr int kReadbackSlots = 3;

struct EmptySlot {
  int slot = 0;
  uint8_t* memory = nullptr;
};

struct DecodedFrame {
  int slot = 0;
  FrameTime time;
};

struct ReadyFrame {
  int slot = 0;
  const uint8_t* pixels = nullptr;
  int64_t pts = 0;
};

struct InFlight {
  int slot = 0;
  int64_t pts = 0;
};

}  // namespace

float barPhaseAt(double seconds, double bpm) {
  const double bars = seconds * bpm / 60.0 / 4.0;
  const double phase = bars - std::floor(bars);
  // A float of just under 1 can round up to 1 exactly.
  return phase < 1.0 ? static_cast<float>(std::fmin(phase, 0.99999994)) : 0.f;
}

PipelineResult runPipeline(const PipelineSetup& setup, FrameSource& source, FrameSink& sink,
                           RenderControl& control) {
  PipelineResult result;
  const int w = source.width();
  const int h = source.height();
  std::string error;

  UploadRing upload;
  ReadbackRing readback;
  if (!upload.create(w, h, kUploadSlots, &error) || !readback.create(w, h, kReadbackSlots, &error)) {
    upload.release();
    readback.release();
    control.fail(error);
    return result;
  }
  // Two input textures in turn: the upload of frame N+1 must not wait for
  // the rendering of frame N that still samples the other.
  const std::vector<uint8_t> blank(static_cast<size_t>(w) * h * 4, 0);
  vyrhost::InputTexture inputs[2] = {
      vyrhost::createInputTexture(blank.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h)),
      vyrhost::createInputTexture(blank.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h))};

  FrameQueue<EmptySlot> empty(kUploadSlots, control);
  FrameQueue<DecodedFrame> decoded(kUploadSlots, control);
  FrameQueue<ReadyFrame> ready(kReadbackSlots, control);
  FrameQueue<int> returned(kReadbackSlots, control);
  for (int i = 0; i < kUploadSlots; ++i) empty.push({i, upload.memory(i)});

  std::thread decoder([&source, &empty, &decoded, &control]() {
    EmptySlot slot;
    while (empty.pop(&slot)) {
      DecodedFrame frame;
      frame.slot = slot.slot;
      std::string message;
      if (!source.next(slot.memory, &frame.time, &message)) {
        if (!message.empty()) control.fail(message);
        break;
      }
      if (!decoded.push(frame)) break;
    }
    decoded.close();
  });

  int64_t written = 0;
  std::thread encoder([&]() {
    ReadyFrame frame;
    while (ready.pop(&frame)) {
      std::string message;
      if (!sink.write(frame.pixels, frame.pts, &message)) {
        control.fail(message);
        break;
      }
      if (setup.sheet != nullptr) setup.sheet->add(frame.pixels);
      ++written;
      if (setup.progress != nullptr) setup.progress->update(written);
      if (!returned.push(frame.slot)) break;
    }
  });

  // ---- the GL thread
  std::vector<int> freeSlots;
  for (int i = 0; i < kReadbackSlots; ++i) freeSlots.push_back(i);
  std::deque<InFlight> inFlight;
  auto reclaim = [&](bool wait) {
    int slot = 0;
    while (returned.tryPop(&slot)) {
      readback.finish(slot);
      freeSlots.push_back(slot);
    }
    if (!freeSlots.empty() || !wait) return true;
    if (!returned.pop(&slot)) return false;
    readback.finish(slot);
    freeSlots.push_back(slot);
    return true;
  };
  auto handOver = [&]() {
    const InFlight oldest = inFlight.front();
    inFlight.pop_front();
    std::string message;
    const uint8_t* pixels = readback.map(oldest.slot, &message);
    if (pixels == nullptr) {
      control.fail(message);
      return false;
    }
    return ready.push({oldest.slot, pixels, oldest.pts});
  };

  using Clock = std::chrono::steady_clock;
  int64_t index = 0;
  DecodedFrame frame;
  while (decoded.pop(&frame)) {
    const vyrhost::InputTexture& input = inputs[index % 2];
    if (!upload.upload(frame.slot, input.texture, &error)) {
      control.fail(error);
      break;
    }
    if (!empty.push({frame.slot, upload.memory(frame.slot)})) break;
    // Transparent black underneath, as a host's empty layer would be.
    vyrhost::clearHostFramebuffer(setup.target, 0.f, 0.f, 0.f, 0.f);
    if (!setup.instance->setTime(frame.time.seconds)) {
      control.fail("plug-in refused the time of frame " + std::to_string(index) + " (code 20)");
      break;
    }
    if (!setup.instance->setBeat(static_cast<float>(setup.bpm), barPhaseAt(frame.time.seconds, setup.bpm))) {
      control.fail("plug-in refused the beat of frame " + std::to_string(index) + " (code 38)");
      break;
    }
    // Measuring: what was queued before (upload, clear, the last readback)
    // finishes outside the plug-in's time.
    if (setup.measure) glFinish();
    const Clock::time_point before = Clock::now();
    const bool drawn = setup.instance->process(&input, setup.target.fbo);
    if (setup.measure) glFinish();
    result.pluginSeconds += std::chrono::duration<double>(Clock::now() - before).count();
    if (!drawn) {
      control.fail("plug-in failed to draw frame " + std::to_string(index) + " (code 17)");
      break;
    }
    if (!reclaim(true)) break;
    const int slot = freeSlots.back();
    freeSlots.pop_back();
    readback.start(slot, setup.target.fbo);
    inFlight.push_back({slot, frame.time.pts});
    // Frame N-1 goes to the encoder while frame N renders.
    if (inFlight.size() > 1 && !handOver()) break;
    ++index;
  }
  while (!inFlight.empty() && !control.stopped()) {
    if (!handOver()) break;
  }
  ready.close();

  encoder.join();
  decoder.join();
  result.frames = written;
  // Both threads are done with the mapped memory; now it may go.
  readback.release();
  upload.release();
  vyrhost::deleteInputTexture(inputs[0]);
  vyrhost::deleteInputTexture(inputs[1]);
  return result;
}

}  // namespace vyrrender
