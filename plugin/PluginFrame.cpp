/*
 * Turns the host's numbered calls into work on effects. Dispatch sends instantiation to
 * InstantiateGL, codes found in kInstanceCalls to a live effect, and the rest to MetadataCall,
 * which describes the plug-in through a prototype effect that is never given GL resources here.
 * The three routes share one FrameState, which holds the prototype, the addresses of live
 * instances and the texts whose pointers hosts receive. An instance must be created by
 * InstantiateGL before a call can name it, and its handle stops working once DeinstantiateGL has
 * removed it.
 */
#include "plugin/PluginFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "plugin/GlLoader.h"
#include "plugin/ProcessMemory.h"

namespace ffglqs {
namespace {

using ffgl::FFMixed;

// Process-wide state. Never destroyed by a static destructor: hosts often
// keep the library loaded until exit, and nothing here may run GL (or depend
// on another static) during static destruction. Its memory is freed at unload.
struct FrameState {
  // Made on demand by Prototype(), dropped by kDeinitialise and made again by the next call that
  // needs it.
  std::unique_ptr<Effect> prototype;
  // The addresses handed out as instance handles. Membership is the test of whether a handle is
  // live; the set does not delete what it points at, DeinstantiateGL does.
  std::unordered_set<Effect*> instances;
  ffgl::LogCallbackFn log = nullptr;
  ffgl::PluginInfo info{};
  ffgl::PluginExtendedInfo extendedInfo{};
  bool infoFilled = false;
  // Parameter texts handed to hosts as char*. Hosts may keep label pointers,
  // so the texts outlive any one prototype (code 2 may come and go).
  std::vector<std::string> names;
  // Parallel to names: one entry for each parameter, empty when it is not an option, so the same
  // index serves both.
  std::vector<std::vector<std::string>> labels;
  // One buffer for all instances: the next kGetParameterDisplay call overwrites the text that the
  // previous one returned.
  char display[17] = {};
  char registeredName[17] = {};
};

FrameState* gState = nullptr;

// Clearing the pointer as well means that a later State() call would build a fresh state instead
// of using freed memory.
void FreeState() {
  delete gState;
  gState = nullptr;
}

// Creates the state on first use and registers its release at the same moment, so the release is
// registered once for each state made.
FrameState& State() {
  if (gState == nullptr) {
    gState = new FrameState();
    FreeAtUnload(&FreeState);
  }
  return *gState;
}

FFMixed Fail() { return ffgl::mixedFromUInt(ffgl::kFail); }
FFMixed Success() { return ffgl::mixedFromUInt(ffgl::kSuccess); }
FFMixed Result(bool ok) { return ok ? Success() : Fail(); }
FFMixed FromBool(bool b) { return ffgl::mixedFromUInt(b ? 1u : 0u); }

// Returns the prototype, building it if needed; null means that the factory gave none, and the
// next call tries again. The texts are collected the first time only. Collecting them again for a
// rebuilt prototype would append duplicates and could move strings whose pointers a host still
// holds.
Effect* Prototype(const Registration& registration) {
  FrameState& state = State();
  if (!state.prototype) {
    state.prototype = registration.factory();
    if (state.names.empty() && state.prototype) {
      for (const auto& param : state.prototype->GetParams()) {
        state.names.push_back(param->GetName());
        std::vector<std::string> labels;
        if (auto* option = dynamic_cast<ParamOption*>(param.get()))
          for (size_t i = 0; i < option->GetElementCount(); ++i)
            labels.push_back(option->GetLabel(i));
        state.labels.push_back(std::move(labels));
      }
    }
  }
  return state.prototype.get();
}

// Null covers both a missing prototype and an index past the last parameter. Callers that go on to
// index names or labels rely on this check, which also makes sure that those lists have been
// filled.
Param* PrototypeParam(const Registration& registration, uint32_t index) {
  Effect* prototype = Prototype(registration);
  if (!prototype || index >= prototype->GetParams().size()) return nullptr;
  return prototype->GetParams()[index].get();
}

// The handle is only compared with known addresses and not dereferenced, so a null, stale or
// foreign value gives null instead of a crash.
Effect* LiveInstance(void* instanceId) {
  auto* effect = static_cast<Effect*>(instanceId);
  return State().instances.count(effect) ? effect : nullptr;
}

Param* InstanceParam(Effect* effect, uint32_t index) {
  if (!effect || index >= effect->GetParams().size()) return nullptr;
  return effect->GetParams()[index].get();
}

// Fills the plain and the extended structure together on the first call. Both live in the
// process-wide state, so the addresses given to the host stay valid after the call.
const ffgl::PluginInfo& Info(const Registration& registration) {
  FrameState& state = State();
  if (!state.infoFilled) {
    state.info.APIMajorVersion = registration.apiMajor;
    state.info.APIMinorVersion = registration.apiMinor;
    std::memcpy(state.info.PluginUniqueID, registration.uniqueId, 4);
    std::memset(state.info.PluginName, 0, sizeof state.info.PluginName);
    // The name field is NUL-padded and need not be terminated.
    std::memcpy(state.info.PluginName, registration.name,
                std::min(std::strlen(registration.name), sizeof state.info.PluginName));
    state.info.PluginType = ffgl::kEffect;
    state.extendedInfo.PluginMajorVersion = registration.pluginMajor;
    state.extendedInfo.PluginMinorVersion = registration.pluginMinor;
    state.extendedInfo.Description = "";
    state.extendedInfo.About = "";
    state.extendedInfo.FreeFrameExtendedDataSize = 0;
    state.extendedInfo.FreeFrameExtendedDataBlock = nullptr;
    state.infoFilled = true;
  }
  return state.info;
}

// Copies at most maxToWrite characters and no terminator: the host cleared
// the buffer and knows its size.
void CopyToHost(const ffgl::StringBuffer& buffer, const std::string& text) {
  if (!buffer.address) return;
  const size_t n = std::min<size_t>(text.size(), buffer.maxToWrite);
  std::memcpy(buffer.address, text.data(), n);
}

// Builds, loads GL, initialises and only then publishes the effect. Until release() the unique_ptr
// owns it, so each failing return destroys it and the host never gets a handle to a half-made
// instance.
FFMixed InstantiateGL(const Registration& registration, const ffgl::Viewport* viewport) {
  if (!viewport) return Fail();
  Effect* prototype = Prototype(registration);
  if (!prototype) return Fail();
  std::unique_ptr<Effect> effect = registration.factory();
  if (!effect) return Fail();
  // Defaults pass through SetValue, so an option maps them to a valid index: a default of 5 with
  // three labels matches no element, lies outside 0 to 2 and becomes 0.
  const auto& defaults = prototype->GetParams();
  const auto& params = effect->GetParams();
  for (size_t i = 0; i < params.size() && i < defaults.size(); ++i)
    params[i]->SetValue(defaults[i]->GetDefault());
  // Must come before InitialiseGL, which may call the entry points loaded here.
  if (!LoadGlEntryPoints()) return Fail();
  // Stored before InitialiseGL so that RegisteredName() already answers while the effect sets
  // itself up. The copy stops at 16 of the 17 bytes; a name of 20 characters keeps its first 16
  // and the last byte stays zero.
  std::memcpy(State().registeredName, registration.name,
              std::min(std::strlen(registration.name), sizeof State().registeredName - 1));
  if (effect->InitialiseGL(*viewport) != ffgl::kSuccess) return Fail();
  // From here the host's handle stands for ownership, and DeinstantiateGL deletes the effect.
  Effect* raw = effect.release();
  State().instances.insert(raw);
  return ffgl::mixedFromPointer(raw);
}

// Disconnects, releases GL resources, forgets the handle and frees the object, in that order. If
// one of the first two steps throws, the effect is still in the set and Dispatch reports a
// failure. After the erase, a second call with the same handle fails in Dispatch before it gets
// here.
FFMixed DeinstantiateGL(Effect* effect) {
  if (effect->IsConnected()) effect->Disconnect();
  effect->DeInitialiseGL();
  State().instances.erase(effect);
  delete effect;
  return Success();
}

FFMixed ProcessFrame(Effect* effect, const ffgl::ProcessOpenGL* frame) {
  // Serves a host that sends frames without kConnect first, or after kDisconnect. A null frame
  // connects nothing but still goes to Process, whose result code is returned as it is.
  if (frame && !effect->IsConnected()) effect->Connect();
  return ffgl::mixedFromUInt(effect->Process(frame));
}

FFMixed SetParameter(Effect* effect, const ffgl::SetParameterArgs* args) {
  if (!args) return Fail();
  Param* param = InstanceParam(effect, args->ParameterNumber);
  if (!param) return Fail();
  // A value that is no number would reach every shader that reads the
  // parameter (one NaN in Dim blanks the picture): it is refused and the
  // parameter keeps its value. Finite values out of range are stored as
  // given, since hosts read them back.
  const float value = ffgl::floatFromMixed(args->NewParameterValue);
  if (!std::isfinite(value)) return Fail();
  param->SetValue(value);
  return Success();
}

// Failure is a null pointer because the host reads the answer as an address.
FFMixed ParameterDisplay(Effect* effect, uint32_t index) {
  Param* param = InstanceParam(effect, index);
  if (!param) return ffgl::mixedFromPointer(nullptr);
  char* display = State().display;
  // Output longer than 16 characters is cut and still terminated: 0.5 gives 0.500000, while the
  // float nearest 1e12 gives 999999995904.000 and loses its last three zeros.
  std::snprintf(display, sizeof State().display, "%f", static_cast<double>(param->GetValue()));
  return ffgl::mixedFromPointer(display);
}

// The function code alone tells what type lies behind the pointer, so T must match the entry that
// uses it. Null stays null, and the callers must allow for it.
template <typename T>
const T* Args(FFMixed input) {
  return static_cast<const T*>(input.PointerValue);
}

// The calls that name an instance, each with what it does to a live one. A
// call with a code listed here and no live instance fails without a look at
// its input.
struct InstanceCall {
  uint32_t code;
  FFMixed (*call)(Effect* effect, FFMixed input);
};

// Being listed here is what makes a code need a live instance, so a new call on an instance
// belongs in this table and not in MetadataCall. The order is free, but a code entered twice would
// only reach its first entry.
const InstanceCall kInstanceCalls[] = {
    {ffgl::kGetParameterDisplay,
     [](Effect* effect, FFMixed input) { return ParameterDisplay(effect, input.UIntValue); }},
    {ffgl::kSetParameter,
     [](Effect* effect, FFMixed input) {
       return SetParameter(effect, Args<ffgl::SetParameterArgs>(input));
     }},
    {ffgl::kGetParameter,
     [](Effect* effect, FFMixed input) {
       Param* param = InstanceParam(effect, input.UIntValue);
       return param ? ffgl::mixedFromFloat(param->GetValue()) : Fail();
     }},
    {ffgl::kProcessOpenGL,
     [](Effect* effect, FFMixed input) {
       return ProcessFrame(effect, Args<ffgl::ProcessOpenGL>(input));
     }},
    {ffgl::kDeinstantiateGL, [](Effect* effect, FFMixed) { return DeinstantiateGL(effect); }},
    {ffgl::kSetTime,
     [](Effect* effect, FFMixed input) {
       // The time comes as a pointer to a double, since the union has no member that holds one.
       const double* seconds = Args<double>(input);
       if (!seconds) return Fail();
       effect->SetHostTime(*seconds);
       return Success();
     }},
    {ffgl::kConnect,
     [](Effect* effect, FFMixed) {
       effect->Connect();
       return Success();
     }},
    {ffgl::kDisconnect,
     [](Effect* effect, FFMixed) {
       effect->Disconnect();
       return Success();
     }},
    {ffgl::kResize,
     [](Effect* effect, FFMixed input) {
       const auto* viewport = Args<ffgl::Viewport>(input);
       if (!viewport) return Fail();
       effect->Resize(*viewport);
       return Success();
     }},
    {ffgl::kSetParameterElementValue,
     [](Effect* effect, FFMixed input) {
       const auto* args = Args<ffgl::SetParameterElementValueArgs>(input);
       if (!args) return Fail();
       // The cast turns a null parameter into null, so the test below covers a bad index and a
       // parameter that is not an option at once.
       auto* option = dynamic_cast<ParamOption*>(InstanceParam(effect, args->ParameterNumber));
       if (!option || args->ElementNumber >= option->GetElementCount()) return Fail();
       // Refused like a parameter value that is no number: the option's
       // value would take it the next time the host selects that element.
       const float value = ffgl::floatFromMixed(args->NewParameterValue);
       if (!std::isfinite(value)) return Fail();
       // Changes which value selects the element. With element 2 set to 7.5, a later kSetParameter
       // of 7.5 matches it exactly and stores index 2.
       option->SetElementValue(args->ElementNumber, value);
       return Success();
     }},
    {ffgl::kSetBeatInfo,
     [](Effect* effect, FFMixed input) {
       const auto* beat = Args<ffgl::BeatInfo>(input);
       if (!beat) return Fail();
       effect->SetBeatInfo(beat->bpm, beat->barPhase);
       return Success();
     }},
    {ffgl::kGetParameterEvents,
     [](Effect*, FFMixed input) {
       auto* events = static_cast<ffgl::GetParamEventsArgs*>(input.PointerValue);
       if (!events) return Fail();
       events->numEvents = 0;  // parameters never change on their own
       return Success();
     }},
};

// Null is no error here: it tells Dispatch that the code takes no instance.
const InstanceCall* FindInstanceCall(uint32_t code) {
  for (const InstanceCall& entry : kInstanceCalls)
    if (entry.code == code) return &entry;
  return nullptr;
}

// Answers the codes that need no instance, so a host can ask them before it has created one.
// Unless a case returns fixed data, it goes through Prototype or PrototypeParam, which build the
// prototype if kDeinitialise has dropped it.
FFMixed MetadataCall(const Registration& registration, uint32_t code, FFMixed input) {
  // Holds a parameter, input or capability number, depending on the code. For codes that pass a
  // structure these are just bits of its address, so those cases read PointerValue instead.
  const uint32_t index = input.UIntValue;
  switch (code) {
    case ffgl::kGetInfo:
      return ffgl::mixedFromPointer(&Info(registration));
    case ffgl::kGetExtendedInfo:
      // Called for its side effect: it fills extendedInfo along with the plain structure.
      Info(registration);
      return ffgl::mixedFromPointer(&State().extendedInfo);
    case ffgl::kInitialise:
      return Result(Prototype(registration) != nullptr);
    case ffgl::kDeinitialise:
      // Drops the prototype alone. Live instances keep working, and the names and labels stay for
      // hosts that kept pointers to them.
      State().prototype.reset();
      return Success();
    case ffgl::kGetNumParameters: {
      Effect* prototype = Prototype(registration);
      return prototype ? ffgl::mixedFromUInt(static_cast<uint32_t>(prototype->GetParams().size()))
                       : Fail();
    }
    case ffgl::kGetParameterName:
      if (!PrototypeParam(registration, index)) return ffgl::mixedFromPointer(nullptr);
      // Points into the kept texts and not into the prototype, so the name outlives a later
      // kDeinitialise.
      return ffgl::mixedFromPointer(State().names[index].c_str());
    case ffgl::kGetParameterDefault: {
      Param* param = PrototypeParam(registration, index);
      return param ? ffgl::mixedFromFloat(param->GetDefault()) : Fail();
    }
    case ffgl::kGetParameterType: {
      Param* param = PrototypeParam(registration, index);
      return param ? ffgl::mixedFromUInt(static_cast<uint32_t>(param->GetKind())) : Fail();
    }
    case ffgl::kGetPluginCaps: {
      Effect* prototype = Prototype(registration);
      if (!prototype) return Fail();
      // The index is a capability number here. One that is not listed is answered with 0, meaning
      // not supported, and not with the failure code.
      switch (index) {
        case ffgl::kCapSetTime:
          return FromBool(true);
        case ffgl::kCapMinInputFrames:
          return ffgl::mixedFromUInt(prototype->GetMinInputs());
        case ffgl::kCapMaxInputFrames:
          return ffgl::mixedFromUInt(prototype->GetMaxInputs());
        case ffgl::kCapTopLeftTextureOrientation:
          return FromBool(prototype->IsTopLeftOrientation());
        default:
          return FromBool(false);
      }
    }
    case ffgl::kGetInputStatus:
      return FromBool(index == 0);
    case ffgl::kGetNumParameterElements: {
      Param* param = PrototypeParam(registration, index);
      if (!param) return Fail();
      auto* option = dynamic_cast<ParamOption*>(param);
      // A ranged parameter has 0 elements and succeeds; only an index that names no parameter
      // fails.
      return ffgl::mixedFromUInt(option ? static_cast<uint32_t>(option->GetElementCount()) : 0u);
    }
    case ffgl::kGetParameterUsage:
      return PrototypeParam(registration, index) ? ffgl::mixedFromUInt(0) : Fail();
    case ffgl::kGetPluginShortName:
      return ffgl::mixedFromPointer(nullptr);
    case ffgl::kGetParameterElementName: {
      const auto* args = static_cast<const ffgl::GetParameterElementArgs*>(input.PointerValue);
      if (!args || !PrototypeParam(registration, args->ParameterNumber))
        return ffgl::mixedFromPointer(nullptr);
      // Read from the kept copy for the same reason as the names. The list is empty for a ranged
      // parameter, so each element number fails the next test.
      const auto& labels = State().labels[args->ParameterNumber];
      if (args->ElementNumber >= labels.size()) return ffgl::mixedFromPointer(nullptr);
      return ffgl::mixedFromPointer(labels[args->ElementNumber].c_str());
    }
    case ffgl::kGetParameterElementValue: {
      const auto* args = static_cast<const ffgl::GetParameterElementArgs*>(input.PointerValue);
      if (!args) return Fail();
      auto* option = dynamic_cast<ParamOption*>(PrototypeParam(registration, args->ParameterNumber));
      if (!option || args->ElementNumber >= option->GetElementCount()) return Fail();
      return ffgl::mixedFromFloat(option->GetElementValue(args->ElementNumber));
    }
    case ffgl::kSetHostInfo:
      return Result(input.PointerValue != nullptr);
    case ffgl::kSetSampleRate:
      return Success();
    case ffgl::kGetRange: {
      auto* args = static_cast<ffgl::GetRangeArgs*>(input.PointerValue);
      if (!args) return Fail();
      if (Param* param = PrototypeParam(registration, args->parameterNumber)) {
        args->range.min = param->GetMin();
        args->range.max = param->GetMax();
      } else {
        // A number that names no parameter still succeeds and reports 0 to 1.
        args->range.min = 0.f;
        args->range.max = 1.f;
      }
      return Success();
    }
    case ffgl::kGetNumFileExtensions:
    case ffgl::kGetNumElementSeparators:
      return ffgl::mixedFromUInt(0);
    case ffgl::kGetParameterVisibility:
      return PrototypeParam(registration, index) ? FromBool(true) : Fail();
    case ffgl::kGetParameterGroup:
    case ffgl::kGetParameterDisplayName: {
      const auto* args = static_cast<const ffgl::GetStringArgs*>(input.PointerValue);
      if (!args) return Fail();
      Param* param = PrototypeParam(registration, args->parameterNumber);
      if (!param) return Fail();
      // Parameters have no group: nothing to copy.
      if (code == ffgl::kGetParameterDisplayName) CopyToHost(args->stringBuffer, param->GetDisplayName());
      return Success();
    }
    default:
      // Thumbnails, file extensions, separators and capability enabling are
      // not offered; unknown codes fail.
      return Fail();
  }
}

// Codes whose answer is an address fail with null: a host would read the
// failure code as an address. (Instantiate answers the failure code.)
FFMixed FailureOf(uint32_t code) {
  switch (code) {
    case ffgl::kGetInfo:
    case ffgl::kGetExtendedInfo:
    case ffgl::kGetParameterName:
    case ffgl::kGetParameterDisplay:
    case ffgl::kGetPluginShortName:
    case ffgl::kGetParameterElementName:
      return ffgl::mixedFromPointer(nullptr);
    default:
      return Fail();
  }
}

}  // namespace

// The single way in from the host. Instantiation is tested first because it has no instance to
// look up yet. A handle that is not live fails without running the call, and an exception from any
// route ends as the failure answer that suits the code.
FFMixed Dispatch(const Registration& registration, uint32_t functionCode, FFMixed input,
                 void* instanceId) {
  try {
    if (functionCode == ffgl::kInstantiateGL)
      return InstantiateGL(registration, static_cast<const ffgl::Viewport*>(input.PointerValue));
    if (const InstanceCall* instanceCall = FindInstanceCall(functionCode)) {
      Effect* effect = LiveInstance(instanceId);
      return effect ? instanceCall->call(effect, input) : FailureOf(functionCode);
    }
    return MetadataCall(registration, functionCode, input);
  } catch (...) {
    // Nothing may unwind into the host.
    return FailureOf(functionCode);
  }
}

// Replaces the callback stored before; a null is stored like any other value.
void StoreLogCallback(ffgl::LogCallbackFn log) { State().log = log; }

// Empty until an instantiation has got past loading GL. The pointer leads into the process-wide
// state, so it stays valid until unload.
const char* RegisteredName() { return State().registeredName; }

}  // namespace ffglqs
