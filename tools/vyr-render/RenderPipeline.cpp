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

namespace {

// One render's frame loop: the buffers and queues it shares between its
// three threads, and what each thread does. The GL thread is the caller's.
class Pipeline {
 public:
  Pipeline(const PipelineSetup& setup, FrameSource& source, FrameSink& sink, RenderControl& control)
      : setup_(setup),
        source_(source),
        sink_(sink),
        control_(control),
        width_(source.width()),
        height_(source.height()),
        empty_(kUploadSlots, control),
        decoded_(kUploadSlots, control),
        ready_(kReadbackSlots, control),
        returned_(kReadbackSlots, control) {}

  // The pixel buffers and the two input textures; false (and the render
  // failed) when a buffer cannot be made.
  bool create();
  // Runs the three threads until the source ends or the render stops.
  PipelineResult run();
  // Both other threads are done with the mapped memory when this is called.
  void release();

 private:
  void decode();
  void encode();
  // Upload, the plug-in's calls, and the start of the frame's readback.
  bool renderFrame(const DecodedFrame& frame, int64_t index);
  bool callPlugin(const vyrhost::InputTexture& input, const FrameTime& time, int64_t index);
  // Collects the readback slots the encoder gave back and waits for one
  // when none is free. False once the render stopped.
  bool reclaim();
  // Passes the oldest frame in flight to the encoder.
  bool handOver();

  const PipelineSetup& setup_;
  FrameSource& source_;
  FrameSink& sink_;
  RenderControl& control_;
  const int width_;
  const int height_;

  UploadRing upload_;
  ReadbackRing readback_;
  // Two input textures in turn: the upload of frame N+1 must not wait for
  // the rendering of frame N that still samples the other.
  vyrhost::InputTexture inputs_[2];

  FrameQueue<EmptySlot> empty_;       // GL thread -> decoder
  FrameQueue<DecodedFrame> decoded_;  // decoder -> GL thread
  FrameQueue<ReadyFrame> ready_;      // GL thread -> encoder
  FrameQueue<int> returned_;          // encoder -> GL thread

  // GL thread only.
  std::vector<int> freeSlots_;
  std::deque<InFlight> inFlight_;
  double pluginSeconds_ = 0.0;
  // Encoder thread only, until it is joined.
  int64_t written_ = 0;
};

bool Pipeline::create() {
  std::string error;
  if (!upload_.create(width_, height_, kUploadSlots, &error) ||
      !readback_.create(width_, height_, kReadbackSlots, &error)) {
    upload_.release();
    readback_.release();
    control_.fail(error);
    return false;
  }
  const std::vector<uint8_t> blank(static_cast<size_t>(width_) * height_ * 4, 0);
  for (vyrhost::InputTexture& input : inputs_) {
    input = vyrhost::createInputTexture(blank.data(), static_cast<uint32_t>(width_), static_cast<uint32_t>(height_));
  }
  return true;
}

void Pipeline::release() {
  readback_.release();
  upload_.release();
  vyrhost::deleteInputTexture(inputs_[0]);
  vyrhost::deleteInputTexture(inputs_[1]);
}

void Pipeline::decode() {
  EmptySlot slot;
  while (empty_.pop(&slot)) {
    DecodedFrame frame;
    frame.slot = slot.slot;
    std::string message;
    if (!source_.next(slot.memory, &frame.time, &message)) {
      if (!message.empty()) control_.fail(message);
      break;
    }
    if (!decoded_.push(frame)) break;
  }
  decoded_.close();
}

void Pipeline::encode() {
  ReadyFrame frame;
  while (ready_.pop(&frame)) {
    std::string message;
    if (!sink_.write(frame.pixels, frame.pts, &message)) {
      control_.fail(message);
      break;
    }
    if (setup_.sheet != nullptr) setup_.sheet->add(frame.pixels);
    ++written_;
    if (setup_.progress != nullptr) setup_.progress->update(written_);
    if (!returned_.push(frame.slot)) break;
  }
}

PipelineResult Pipeline::run() {
  for (int i = 0; i < kUploadSlots; ++i) empty_.push({i, upload_.memory(i)});
  for (int i = 0; i < kReadbackSlots; ++i) freeSlots_.push_back(i);
  std::thread decoder([this] { decode(); });
  std::thread encoder([this] { encode(); });

  int64_t index = 0;
  DecodedFrame frame;
  while (decoded_.pop(&frame)) {
    if (!renderFrame(frame, index)) break;
    ++index;
  }
  while (!inFlight_.empty() && !control_.stopped()) {
    if (!handOver()) break;
  }
  ready_.close();

  encoder.join();
  decoder.join();
  PipelineResult result;
  result.frames = written_;
  result.pluginSeconds = pluginSeconds_;
  return result;
}

bool Pipeline::renderFrame(const DecodedFrame& frame, int64_t index) {
  const vyrhost::InputTexture& input = inputs_[index % 2];
  std::string error;
  if (!upload_.upload(frame.slot, input.texture, &error)) {
    control_.fail(error);
    return false;
  }
  if (!empty_.push({frame.slot, upload_.memory(frame.slot)})) return false;
  if (!callPlugin(input, frame.time, index)) return false;
  if (!reclaim()) return false;
  const int slot = freeSlots_.back();
  freeSlots_.pop_back();
  readback_.start(slot, setup_.target.fbo);
  inFlight_.push_back({slot, frame.time.pts});
  // Frame N-1 goes to the encoder while frame N renders.
  return inFlight_.size() <= 1 || handOver();
}

bool Pipeline::callPlugin(const vyrhost::InputTexture& input, const FrameTime& time, int64_t index) {
  using Clock = std::chrono::steady_clock;
  // Transparent black underneath, as a host's empty layer would be.
  vyrhost::clearHostFramebuffer(setup_.target, 0.f, 0.f, 0.f, 0.f);
  if (!setup_.instance->setTime(time.seconds)) {
    control_.fail("plug-in refused the time of frame " + std::to_string(index) + " (code 20)");
    return false;
  }
  if (!setup_.instance->setBeat(static_cast<float>(setup_.bpm), barPhaseAt(time.seconds, setup_.bpm))) {
    control_.fail("plug-in refused the beat of frame " + std::to_string(index) + " (code 38)");
    return false;
  }
  // Measuring: what was queued before (upload, clear, the last readback)
  // finishes outside the plug-in's time.
  if (setup_.measure) glFinish();
  const Clock::time_point before = Clock::now();
  const bool drawn = setup_.instance->process(&input, setup_.target.fbo);
  if (setup_.measure) glFinish();
  pluginSeconds_ += std::chrono::duration<double>(Clock::now() - before).count();
  if (!drawn) {
    control_.fail("plug-in failed to draw frame " + std::to_string(index) + " (code 17)");
    return false;
  }
  return true;
}

bool Pipeline::reclaim() {
  int slot = 0;
  while (returned_.tryPop(&slot)) {
    readback_.finish(slot);
    freeSlots_.push_back(slot);
  }
  if (!freeSlots_.empty()) return true;
  if (!returned_.pop(&slot)) return false;
  readback_.finish(slot);
  freeSlots_.push_back(slot);
  return true;
}

bool Pipeline::handOver() {
  const InFlight oldest = inFlight_.front();
  inFlight_.pop_front();
  std::string message;
  const uint8_t* pixels = readback_.map(oldest.slot, &message);
  if (pixels == nullptr) {
    control_.fail(message);
    return false;
  }
  return ready_.push({oldest.slot, pixels, oldest.pts});
}

}  // namespace

PipelineResult runPipeline(const PipelineSetup& setup, FrameSource& source, FrameSink& sink,
                           RenderControl& control) {
  Pipeline pipeline(setup, source, sink, control);
  if (!pipeline.create()) return {};
  const PipelineResult result = pipeline.run();
  pipeline.release();
  return result;
}

}  // namespace vyrrender
