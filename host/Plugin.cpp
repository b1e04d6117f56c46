// The calls a host makes into a plug-in file, each one checked afterwards
// against the GL state that the host expects back.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/Platform.h"
#include "host/VyrHost.h"

namespace vyrhost {
namespace {

// Texts from a plug-in are NUL-terminated by the interface; the bound keeps a
// faulty one from running the host off into unrelated memory.
constexpr size_t kMaxTextLength = 4096;
// More option labels than any host would show: a count above it is nonsense.
constexpr uint32_t kMaxOptions = 1024;

// A failure and an empty text both come back as an empty string. Text without a terminator in the
// first 4096 bytes is cut there.
std::string textFrom(const ffgl::FFMixed& result) {
  if (isFailurePointer(result)) return {};
  const auto* text = static_cast<const char*>(result.PointerValue);
  return std::string(text, strnlen(text, kMaxTextLength));
}

void printToStandardError(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "GL state after %s: %s\n", where.c_str(), what.c_str());
}

void logFromPlugin(char* text) {
  std::fprintf(stderr, "plug-in log: %s\n", text != nullptr ? text : "(null)");
}

// Files that stay loaded stay listed, so that a leak checker sees their
// handles as reachable for the life of the process, as the files are.
std::vector<platform::Library*>& keptLibraries() {
  // Allocated once and not deleted, so that no static destructor drops the handles at exit.
  static auto* kept = new std::vector<platform::Library*>();
  return *kept;
}

// The sizes are compared first because std::equal() would otherwise read past the end of a shorter
// `b`. tolower() is undefined for negative char values, hence the casts.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Makes the label for violation reports: 17 gives "code 17 (process OpenGL)", and a code not in
// the table gives the number alone.
std::string functionCodeName(uint32_t code) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {0, "get info"},
      {2, "deinitialise"},
      {4, "parameter count"},
      {5, "parameter name"},
      {6, "parameter default"},
      {7, "parameter display"},
      {8, "set parameter"},
      {9, "get parameter"},
      {10, "capability"},
      {13, "extended info"},
      {15, "parameter type"},
      {16, "input status"},
      {17, "process OpenGL"},
      {18, "instantiate GL"},
      {19, "deinstantiate GL"},
      {20, "set time"},
      {21, "connect"},
      {22, "disconnect"},
      {23, "resize"},
      {31, "option count"},
      {32, "parameter usage"},
      {33, "short name"},
      {34, "initialise"},
      {35, "option label"},
      {36, "option value"},
      {37, "set option value"},
      {38, "beat info"},
      {39, "host info"},
      {40, "sample rate"},
      {41, "range"},
      {42, "thumbnail"},
      {43, "file extension count"},
      {44, "file extension"},
      {45, "visibility"},
      {46, "parameter events"},
      {47, "element separator count"},
      {48, "element separator"},
      {49, "enable capability"},
      {50, "parameter group"},
      {51, "display name"},
  };
  for (const auto& entry : kNames) {
    if (entry.first == code) return "code " + std::to_string(code) + " (" + entry.second + ")";
  }
  return "code " + std::to_string(code);
}

ffgl::FFMixed mixedWithGarbage(uint32_t value) {
  ffgl::FFMixed mixed{};
  // FFGL runs on little-endian machines only, where UIntValue is the low half
  // of the pointer-sized union.
  if constexpr (sizeof(void*) == 8) {
    // A value of 5 becomes 0xDEADBEEF00000005. A plug-in that reads UIntValue still sees 5; one
    // that reads the whole pointer sees nonsense.
    mixed.PointerValue = reinterpret_cast<void*>(0xDEADBEEF00000000ull | value);
  } else {
    mixed.UIntValue = value;
  }
  return mixed;
}

// Compares the whole pointer-sized value and not just UIntValue, so a valid pointer is not taken
// for a failure because of its low half.
bool isFailurePointer(const ffgl::FFMixed& result) {
  return result.PointerValue == nullptr ||
         reinterpret_cast<uintptr_t>(result.PointerValue) == ffgl::kFail;
}

struct Plugin::Impl {
  platform::Library* library = nullptr;
  ffgl::PlugMainFn plugMain = nullptr;
  ViolationSink sink = printToStandardError;
  HostGlState expected;
  bool checkGl = true;
  bool garbage = false;
  bool initialised = false;
  bool unloadOnDestroy = true;
  // Kept apart from the cache because a plug-in without parameters gives an empty list, which
  // would otherwise be read again at each lookup.
  bool parametersRead = false;
  std::vector<ParameterInfo> parameterCache;

  // Before the GL calls (18, 17, 19) the host's own state goes in place; the
  // stray texture only before a frame, where hosts are known to leave one.
  void applyHostState(const HostGlState& state) const {
    if (hasCurrentGlContext()) applyHostGlState(state);
  }
  void applyHostStateWithoutStray() const {
    HostGlState state = expected;
    state.strayTexture2D = 0;
    applyHostState(state);
  }

  // Each plugMain call of this class and its instances ends up here. After the call the state is
  // compared with `expectedAfter`; each violation goes to the sink, and the reset lets the next
  // call start from the expected state. The plug-in's answer is returned unchanged even then. With
  // checking off or no current context, the comparison is skipped.
  ffgl::FFMixed call(uint32_t code, ffgl::FFMixed input, void* instance,
                     const HostGlState& expectedAfter) {
    const ffgl::FFMixed result = plugMain(code, input, instance);
    if (checkGl && hasCurrentGlContext()) {
      const std::vector<std::string> violations = checkGlState(expectedAfter);
      if (!violations.empty()) {
        const std::string where = functionCodeName(code);
        for (const std::string& what : violations) sink(where, what);
        resetGlState(expectedAfter);
      }
    }
    return result;
  }

  // The answer to a call that fills a StringBuffer (codes 50, 51); empty on
  // failure. The buffer is cleared first because the plug-in writes no
  // terminator, and one byte is kept back for it.
  std::string stringBufferCall(uint32_t code, uint32_t index) {
    char buffer[256] = {};
    ffgl::GetStringArgs args{};
    args.parameterNumber = index;
    args.stringBuffer.address = buffer;
    args.stringBuffer.maxToWrite = sizeof buffer - 1;
    const ffgl::FFMixed result = call(code, ffgl::mixedFromPointer(&args), nullptr, expected);
    if (result.UIntValue != ffgl::kSuccess) return {};
    return buffer;
  }
};

Plugin::Plugin() : impl_(std::make_unique<Impl>()) {}

// The plug-in is deinitialised while its code is still loaded, and only if an initialise succeeded
// and the caller has not undone it already. Instances hold a plain pointer to this object, so they
// must be gone by now.
Plugin::~Plugin() {
  if (impl_->initialised) deinitialise();
  if (impl_->unloadOnDestroy) {
    platform::closeLibrary(impl_->library);
  } else {
    keptLibraries().push_back(impl_->library);
  }
}

// Both exports are required, and a library that lacks either is closed again. The second lookup is
// skipped when the first fails, so `error` keeps the first reason. The log callback goes in before
// any plugMain call; initialise() is left to the caller.
std::unique_ptr<Plugin> Plugin::load(const std::string& path, std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  platform::Library* library = platform::openLibrary(path, &why);
  if (library == nullptr) return nullptr;
  void* plugMain = platform::findSymbol(library, "plugMain", &why);
  void* setLogCallback =
      plugMain != nullptr ? platform::findSymbol(library, "SetLogCallback", &why) : nullptr;
  if (plugMain == nullptr || setLogCallback == nullptr) {
    platform::closeLibrary(library);
    return nullptr;
  }
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->impl_->library = library;
  plugin->impl_->plugMain = reinterpret_cast<ffgl::PlugMainFn>(plugMain);
  reinterpret_cast<ffgl::SetLogCallbackFn>(setLogCallback)(logFromPlugin);
  return plugin;
}

// An empty sink selects the printing default, so call() can use the sink without testing it.
void Plugin::setViolationSink(ViolationSink sink) {
  impl_->sink = sink ? std::move(sink) : ViolationSink(printToStandardError);
}
void Plugin::setExpectedState(const HostGlState& state) { impl_->expected = state; }
const HostGlState& Plugin::expectedState() const { return impl_->expected; }
void Plugin::setUnloadOnDestroy(bool unload) { impl_->unloadOnDestroy = unload; }
void Plugin::setCheckGl(bool check) { impl_->checkGl = check; }
void Plugin::setGarbageUpperBits(bool garbage) { impl_->garbage = garbage; }

ffgl::FFMixed Plugin::call(uint32_t code, ffgl::FFMixed input, void* instance) {
  return impl_->call(code, input, instance, impl_->expected);
}

// For inputs that carry a plain number. With garbage switched on, a plug-in that reads more than
// the low 32 bits gets a wrong index.
ffgl::FFMixed Plugin::indexInput(uint32_t value) const {
  return impl_->garbage ? mixedWithGarbage(value) : ffgl::mixedFromUInt(value);
}

bool Plugin::initialise() {
  const bool ok = call(ffgl::kInitialise, ffgl::mixedFromUInt(0)).UIntValue == ffgl::kSuccess;
  // A failed repeat does not clear the flag: the earlier success still needs its deinitialise in
  // the destructor.
  impl_->initialised = impl_->initialised || ok;
  return ok;
}

bool Plugin::deinitialise() {
  // Cleared before the call and whatever the answer, so the destructor does not deinitialise a
  // second time.
  impl_->initialised = false;
  return call(ffgl::kDeinitialise, ffgl::mixedFromUInt(0)).UIntValue == ffgl::kSuccess;
}

const ffgl::PluginInfo* Plugin::info() {
  const ffgl::FFMixed result = call(ffgl::kGetInfo, ffgl::mixedFromUInt(0));
  return isFailurePointer(result) ? nullptr : static_cast<const ffgl::PluginInfo*>(result.PointerValue);
}

const ffgl::PluginExtendedInfo* Plugin::extendedInfo() {
  const ffgl::FFMixed result = call(ffgl::kGetExtendedInfo, ffgl::mixedFromUInt(0));
  return isFailurePointer(result)
             ? nullptr
             : static_cast<const ffgl::PluginExtendedInfo*>(result.PointerValue);
}

uint32_t Plugin::capability(uint32_t code) {
  return call(ffgl::kGetPluginCaps, indexInput(code)).UIntValue;
}

uint32_t Plugin::inputStatus(uint32_t input) {
  return call(ffgl::kGetInputStatus, indexInput(input)).UIntValue;
}

uint32_t Plugin::parameterCount() {
  return call(ffgl::kGetNumParameters, ffgl::mixedFromUInt(0)).UIntValue;
}

// Asks for one property per call, so the GL state is checked after each. The index goes to the
// plug-in without a range check; parameters() keeps it below the count.
ParameterInfo Plugin::parameter(uint32_t index) {
  ParameterInfo p;
  p.index = index;
  p.name = textFrom(call(ffgl::kGetParameterName, indexInput(index)));
  p.type = call(ffgl::kGetParameterType, indexInput(index)).UIntValue;
  p.defaultValue = ffgl::floatFromMixed(call(ffgl::kGetParameterDefault, indexInput(index)));
  // Hosts hand the range over pre-filled with 0..1 and use the answer only
  // when the call succeeds.
  ffgl::GetRangeArgs range{};
  range.parameterNumber = index;
  range.range = ffgl::Range{0.f, 1.f};
  if (call(ffgl::kGetRange, ffgl::mixedFromPointer(&range)).UIntValue == ffgl::kSuccess) {
    p.min = range.range.min;
    p.max = range.range.max;
  }
  p.displayName = impl_->stringBufferCall(ffgl::kGetParameterDisplayName, index);
  p.group = impl_->stringBufferCall(ffgl::kGetParameterGroup, index);
  // Any answer other than exactly 1 counts as hidden.
  p.visible = call(ffgl::kGetParameterVisibility, indexInput(index)).UIntValue == 1;
  if (p.type == ffgl::kTypeOption) {
    const uint32_t count = call(ffgl::kGetNumParameterElements, indexInput(index)).UIntValue;
    // The cap limits the loop whatever the plug-in answers: a count of 5000 reads 1024 elements.
    // Labels and values are added in pairs, so one index fits both lists.
    for (uint32_t element = 0; element < std::min(count, kMaxOptions); ++element) {
      ffgl::GetParameterElementArgs args{index, element};
      p.optionLabels.push_back(
          textFrom(call(ffgl::kGetParameterElementName, ffgl::mixedFromPointer(&args))));
      p.optionValues.push_back(ffgl::floatFromMixed(
          call(ffgl::kGetParameterElementValue, ffgl::mixedFromPointer(&args))));
    }
  }
  return p;
}

std::vector<ParameterInfo> Plugin::parameters() {
  std::vector<ParameterInfo> list;
  const uint32_t count = parameterCount();
  // Without this test the failure code would be used as a number of parameters.
  if (count == ffgl::kFail) return list;
  for (uint32_t i = 0; i < count; ++i) list.push_back(parameter(i));
  return list;
}

// An exact name wins over any looser match: with parameters "Mix" and "mix", a search for "mix"
// finds the second, though the first also matches without case. The second pass takes the first
// hit on either name; no hit gives -1. The list is read once and kept, so names that the plug-in
// changes later are not seen.
int Plugin::findParameter(const std::string& nameOrDisplayName) {
  if (!impl_->parametersRead) {
    impl_->parameterCache = parameters();
    impl_->parametersRead = true;
  }
  const std::vector<ParameterInfo>& list = impl_->parameterCache;
  for (const ParameterInfo& p : list) {
    if (p.name == nameOrDisplayName) return static_cast<int>(p.index);
  }
  for (const ParameterInfo& p : list) {
    if (equalIgnoringCase(p.name, nameOrDisplayName) ||
        equalIgnoringCase(p.displayName, nameOrDisplayName)) {
      return static_cast<int>(p.index);
    }
  }
  return -1;
}

std::unique_ptr<Plugin::Instance> Plugin::instantiate(const ffgl::Viewport& viewport) {
  impl_->applyHostStateWithoutStray();
  // The plug-in gets a pointer it could write through, so it is given a copy and not the caller's
  // viewport.
  ffgl::Viewport copy = viewport;
  const ffgl::FFMixed result = call(ffgl::kInstantiateGL, ffgl::mixedFromPointer(&copy));
  if (isFailurePointer(result)) return nullptr;
  return std::unique_ptr<Instance>(new Instance(this, result.PointerValue));
}

// `owner` is kept as a plain pointer, and the destructor still calls through it, so the Plugin
// must outlive its instances.
Plugin::Instance::Instance(Plugin* owner, void* id) : owner_(owner), id_(id) {}

Plugin::Instance::~Instance() {
  if (id_ != nullptr) deinstantiate();
}

void* Plugin::Instance::id() const { return id_; }

bool Plugin::Instance::setParameter(uint32_t index, float value) {
  ffgl::SetParameterArgs args{};
  args.ParameterNumber = index;
  // The value is a 32-bit pattern in a pointer-sized union; careless hosts
  // leave the other half as it was.
  args.NewParameterValue = owner_->indexInput(0);
  // Overwrites the low 32 bits only. On a 64-bit build with garbage on, 1.0 (pattern 0x3F800000)
  // is sent as 0xDEADBEEF3F800000.
  args.NewParameterValue.UIntValue = ffgl::mixedFromFloat(value).UIntValue;
  return owner_->call(ffgl::kSetParameter, ffgl::mixedFromPointer(&args), id_).UIntValue ==
         ffgl::kSuccess;
}

// An unknown name gives false and sets nothing. The first lookup reads the whole parameter list,
// so it makes many plug-in calls of its own.
bool Plugin::Instance::setParameter(const std::string& nameOrDisplayName, float value) {
  const int index = owner_->findParameter(nameOrDisplayName);
  return index >= 0 && setParameter(static_cast<uint32_t>(index), value);
}

float Plugin::Instance::getParameter(uint32_t index) {
  return ffgl::floatFromMixed(owner_->call(ffgl::kGetParameter, owner_->indexInput(index), id_));
}

std::string Plugin::Instance::parameterDisplay(uint32_t index) {
  return textFrom(owner_->call(ffgl::kGetParameterDisplay, owner_->indexInput(index), id_));
}

bool Plugin::Instance::setTime(double seconds) {
  return owner_->call(ffgl::kSetTime, ffgl::mixedFromPointer(&seconds), id_).UIntValue ==
         ffgl::kSuccess;
}

bool Plugin::Instance::setBeat(float bpm, float barPhase) {
  ffgl::BeatInfo beat{bpm, barPhase};
  return owner_->call(ffgl::kSetBeatInfo, ffgl::mixedFromPointer(&beat), id_).UIntValue ==
         ffgl::kSuccess;
}

bool Plugin::Instance::resize(const ffgl::Viewport& viewport) {
  ffgl::Viewport copy = viewport;
  return owner_->call(ffgl::kResize, ffgl::mixedFromPointer(&copy), id_).UIntValue ==
         ffgl::kSuccess;
}

// Works on a copy of the expected state with both framebuffer bindings set to `hostFbo`. The same
// copy is applied before the call and demanded after it, so the plug-in must leave the host's
// framebuffer bound. The stray texture, if set, is put in place here.
bool Plugin::Instance::process(const InputTexture* input, uint32_t hostFbo) {
  HostGlState host = owner_->impl_->expected;
  host.drawFramebuffer = hostFbo;
  host.readFramebuffer = hostFbo;
  owner_->impl_->applyHostState(host);
  ffgl::Texture texture{};
  ffgl::Texture* textures[1] = {&texture};
  ffgl::ProcessOpenGL frame{};
  frame.HostFBO = hostFbo;
  // Without an input the zeroed frame goes out as it is, with no textures. With one, both sizes
  // are passed so that the plug-in can scale its coordinates: a width of 100 in 128 ends at
  // 0.78125.
  if (input != nullptr) {
    texture.Width = input->width;
    texture.Height = input->height;
    texture.HardwareWidth = input->hardwareWidth;
    texture.HardwareHeight = input->hardwareHeight;
    texture.Handle = input->texture;
    frame.numInputTextures = 1;
    frame.inputTextures = textures;
  }
  return owner_->impl_->call(ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&frame), id_, host)
             .UIntValue == ffgl::kSuccess;
}

bool Plugin::Instance::deinstantiate() {
  // A second call, or the destructor after an explicit one, must not hand the plug-in an instance
  // it has already been told to drop.
  if (id_ == nullptr) return false;
  void* id = id_;
  // A host forgets the instance whatever the answer.
  id_ = nullptr;
  owner_->impl_->applyHostStateWithoutStray();
  return owner_->call(ffgl::kDeinstantiateGL, ffgl::mixedFromUInt(0), id).UIntValue ==
         ffgl::kSuccess;
}

}  // namespace vyrhost
