// A small FFGL 2.x host for the tests and the tools: an off-screen OpenGL 4.1+
// core context, a plug-in file loaded the way a host loads it, and the calls a
// host makes, each followed by a check that the plug-in left no GL error and
// gave the host's GL state back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/HostAbi.h"

namespace vyrhost {

// An off-screen context that is current on the calling thread after create().
class GlContext {
 public:
  // Makes a new context, independent of any other, and leaves it current. On
  // failure returns null and says why in `error`.
  static std::unique_ptr<GlContext> create(std::string* error);
  virtual ~GlContext() = default;
  virtual bool makeCurrent() = 0;
  // Text of GL_VERSION / GL_RENDERER, for messages.
  virtual std::string describe() const = 0;
};

// What a host sets up before it calls a plug-in, and expects back afterwards.
struct HostGlState {
  uint32_t drawFramebuffer = 0;
  uint32_t readFramebuffer = 0;
  int viewport[4] = {0, 0, 0, 0};
  bool blend = false;
  bool depthTest = false;
  bool cullFace = false;
  bool scissorTest = false;
};

// Compares the current GL state with the contract and the host's own state.
// Returns one line per difference, and one per pending glGetError() code
// (which it also clears); empty when everything is as the host left it.
std::vector<std::string> checkGlState(const HostGlState& expected);

// Puts the host-side state of `state` in place (framebuffers, viewport, caps).
void applyHostGlState(const HostGlState& state);

struct ParameterInfo {
  uint32_t index = 0;
  std::string name;
  std::string displayName;  // empty when the plug-in answers nothing
  uint32_t type = 0;
  float defaultValue = 0.f;
  float min = 0.f;
  float max = 1.f;
  std::vector<std::string> optionLabels;
  std::vector<float> optionValues;
};

// A loaded plug-in file. Every call is followed by the state check against the
// last HostGlState given to setExpectedState(); violations go to the sink.
class Plugin {
 public:
  using ViolationSink = std::function<void(const std::string& where, const std::string& what)>;

  // Loads the file, finds plugMain (and SetLogCallback). Null with `error` on failure.
  static std::unique_ptr<Plugin> load(const std::string& path, std::string* error);
  virtual ~Plugin();

  void setViolationSink(ViolationSink sink);
  void setExpectedState(const HostGlState& state);
  // When false, no GL state is checked (metadata calls with no context current).
  void setCheckGl(bool check);

  // The raw call, state-checked.
  ffgl::FFMixed call(uint32_t code, ffgl::FFMixed input, void* instance = nullptr);

  bool initialise();    // code 34
  bool deinitialise();  // code 2
  const ffgl::PluginInfo* info();
  uint32_t parameterCount();
  ParameterInfo parameter(uint32_t index);
  std::vector<ParameterInfo> parameters();
  // Index of a parameter by name, display name (case-insensitive), or -1.
  int findParameter(const std::string& nameOrDisplayName);

  class Instance;
  // Instantiates with the given viewport (code 18); null on failure.
  std::unique_ptr<Instance> instantiate(const ffgl::Viewport& viewport);

 private:
  Plugin();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend class Instance;
};

// Input picture for a frame: an RGBA8 texture of hardware size that holds a
// picture of `width` x `height` in its lower-left corner.
struct InputTexture {
  uint32_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t hardwareWidth = 0;
  uint32_t hardwareHeight = 0;
};

// Creates an RGBA8 texture of hardware size and uploads `rgba` (premultiplied,
// rows bottom-up, width x height) into its lower-left corner.
InputTexture createInputTexture(const uint8_t* rgba, uint32_t width, uint32_t height,
                                uint32_t hardwareWidth = 0, uint32_t hardwareHeight = 0);
void updateInputTexture(const InputTexture& tex, const uint8_t* rgba);
void deleteInputTexture(InputTexture& tex);

// A host framebuffer with an RGBA8 colour texture, into which frames are drawn
// through a viewport that need not start at 0,0.
struct HostFramebuffer {
  uint32_t fbo = 0;
  uint32_t colour = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
HostFramebuffer createHostFramebuffer(uint32_t width, uint32_t height);
void deleteHostFramebuffer(HostFramebuffer& fb);
// Reads the rectangle back as RGBA8, rows bottom-up.
std::vector<uint8_t> readPixels(const HostFramebuffer& fb, int x, int y, int width, int height);

class Plugin::Instance {
 public:
  ~Instance();  // deinstantiates (code 19) if still alive
  void* id() const;

  bool setParameter(uint32_t index, float value);
  bool setParameter(const std::string& nameOrDisplayName, float value);
  float getParameter(uint32_t index);
  std::string parameterDisplay(uint32_t index);  // code 7
  bool setTime(double seconds);
  bool setBeat(float bpm, float barPhase);
  bool resize(const ffgl::Viewport& viewport);
  // Binds hostFbo and the host viewport from the expected state, calls code 17
  // with the given input, then checks the state. Returns the plug-in's answer.
  bool process(const InputTexture* input, uint32_t hostFbo);
  bool deinstantiate();

 private:
  friend class Plugin;
  Instance(Plugin* owner, void* id);
  Plugin* owner_;
  void* id_;
};

}  // namespace vyrhost
