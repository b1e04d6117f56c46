// A small FFGL 2.x host for the tests and the tools: an off-screen OpenGL 4.1+
// core context, a plug-in file loaded the way a host loads it, and the calls a
// host makes, each followed by a check that the plug-in left no GL error and
// gave the host's GL state back.
//
// Objects of this library must be used on the thread whose context is current;
// an Instance must be destroyed before the Plugin that made it.
#pragma once

#include <cstddef>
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
  // Leaves no context current on this thread, as hosts often do while they
  // ask a plug-in for its metadata.
  virtual bool releaseCurrent() = 0;
  virtual bool isCurrent() const = 0;
  // Text of GL_VERSION / GL_RENDERER, for messages.
  virtual std::string describe() const = 0;
};

// True when some GL context is current on the calling thread.
bool hasCurrentGlContext();

// What a host sets up before it calls a plug-in, and expects back afterwards.
struct HostGlState {
  uint32_t drawFramebuffer = 0;
  uint32_t readFramebuffer = 0;
  int viewport[4] = {0, 0, 0, 0};
  bool blend = false;
  bool depthTest = false;
  bool cullFace = false;
  bool scissorTest = false;
  // A texture that the host leaves bound to GL_TEXTURE_2D on unit 0 when it
  // calls for a frame (code 17), as some hosts do. It is not expected back:
  // after the call every unit must be empty again.
  uint32_t strayTexture2D = 0;
};

// Compares the current GL state with the contract and the host's own state.
// Returns one line per difference, and one per pending glGetError() code
// (which it also clears); empty when everything is as the host left it.
std::vector<std::string> checkGlState(const HostGlState& expected);

// Puts the host-side state of `state` in place (framebuffers, viewport, caps,
// the stray texture on unit 0).
void applyHostGlState(const HostGlState& state);

// Puts the whole default-state contract back (program, units, textures,
// samplers, buffers, vertex array, blending, pixel store …) and then the
// host-side state of `state` except the stray texture. Used after a violation
// so that one faulty call is not reported again by every later one.
void resetGlState(const HostGlState& state);

// "GL_FUNC_ADD (0x8006)" for the enums the state check reports, else hex.
std::string glEnumName(uint32_t value);

// "code 17 (process OpenGL)".
std::string functionCodeName(uint32_t code);

// An integer input the way careless hosts pass it: the value in the low 32
// bits and garbage in the upper ones (on 64-bit builds).
ffgl::FFMixed mixedWithGarbage(uint32_t value);

// True for the two ways a pointer result says failure: null or 0xFFFFFFFF.
bool isFailurePointer(const ffgl::FFMixed& result);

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
  std::string group;  // code 50; empty when none or not answered
  bool visible = true;  // code 45
};

// A loaded plug-in file. Every call is followed by the state check against the
// last HostGlState given to setExpectedState(); violations go to the sink.
class Plugin {
 public:
  using ViolationSink = std::function<void(const std::string& where, const std::string& what)>;

  // Loads the file, finds plugMain and SetLogCallback. Null with `error` on
  // failure (missing file, not a library, a missing entry point).
  static std::unique_ptr<Plugin> load(const std::string& path, std::string* error);
  // Calls code 2 if initialise() was called and not undone, then unloads the
  // file unless told not to.
  virtual ~Plugin();
  // Many hosts never unload a plug-in; a leak checker then sees the plug-in's
  // process-wide state as still reachable rather than lost. Default true.
  void setUnloadOnDestroy(bool unload);

  // The default sink writes to standard error.
  void setViolationSink(ViolationSink sink);
  void setExpectedState(const HostGlState& state);
  const HostGlState& expectedState() const;
  // When false, no GL state is checked (metadata calls with no context
  // current). Even when true, nothing is checked while no context is current.
  void setCheckGl(bool check);
  // When true, the wrappers below pass every integer input (an index, a
  // capability) with garbage in the upper 32 bits of the union.
  void setGarbageUpperBits(bool garbage);

  // The raw call, state-checked.
  ffgl::FFMixed call(uint32_t code, ffgl::FFMixed input, void* instance = nullptr);
  // An integer input as the wrappers pass it (see setGarbageUpperBits).
  ffgl::FFMixed indexInput(uint32_t value) const;

  bool initialise();    // code 34
  bool deinitialise();  // code 2
  const ffgl::PluginInfo* info();                  // code 0; null on failure
  const ffgl::PluginExtendedInfo* extendedInfo();  // code 13; null on failure
  uint32_t capability(uint32_t code);              // code 10
  uint32_t inputStatus(uint32_t input);            // code 16
  uint32_t parameterCount();
  ParameterInfo parameter(uint32_t index);
  std::vector<ParameterInfo> parameters();
  // Index of a parameter by exact name, else by name or display name without
  // regard to case; -1 when none matches. The list is read once and kept.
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
// rows bottom-up, width x height) into its lower-left corner. The rest of the
// hardware area is filled with opaque magenta, a decoy that shows up in the
// output if a plug-in samples outside the picture. Hardware sizes of 0 mean
// the picture size. All these helpers leave the GL bindings as they found them.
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
// RGBA8 colour, or RGBA32F with floatColour (as hosts that mix in float do).
HostFramebuffer createHostFramebuffer(uint32_t width, uint32_t height, bool floatColour = false);
void deleteHostFramebuffer(HostFramebuffer& fb);
// Fills the whole framebuffer with one colour (components 0..1).
void clearHostFramebuffer(const HostFramebuffer& fb, float r, float g, float b, float a);
// Reads the rectangle back as RGBA8, rows bottom-up.
std::vector<uint8_t> readPixels(const HostFramebuffer& fb, int x, int y, int width, int height);
// Pixels of a float read-back that are not valid output for a host: a
// channel that is not finite or lies outside 0..1, or colour above alpha.
size_t countInvalidPixels(const std::vector<float>& rgba);
// The same as floats, for float framebuffers.
std::vector<float> readPixelsFloat(const HostFramebuffer& fb, int x, int y, int width, int height);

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
  // Puts the expected host state in place with hostFbo as draw and read
  // framebuffer, calls code 17 with the given input (none when null), then
  // checks the state against that. Returns the plug-in's answer.
  bool process(const InputTexture* input, uint32_t hostFbo);
  bool deinstantiate();

 private:
  friend class Plugin;
  Instance(Plugin* owner, void* id);
  Plugin* owner_;
  void* id_;
};

}  // namespace vyrhost
