// The FFGL 2.x host interface as it travels between host and plug-in: function
// codes, the value union and the structures that the codes point at. Shared by
// the plug-in and by our own test host so both sides agree on every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// Caller and callee must agree on who clears the stack on 32-bit Windows, so the entry points and
// the function pointer types below both carry this macro.
#define VYR_FFGL_CALL __stdcall
#else
#define VYR_FFGL_CALL
#endif

namespace ffgl {

// One pointer-sized slot for a number or an address. Nothing in it tells which member is set; the
// function code decides. A float travels as its bit pattern in UIntValue.
union FFMixed {
  uint32_t UIntValue;
  void* PointerValue;
};

using FFResult = uint32_t;
constexpr FFResult kSuccess = 0;
// Read as a float, these bits are a NaN, so a failed call that answers a float cannot be taken for
// an ordinary value.
constexpr FFResult kFail = 0xFFFFFFFFu;

// These numbers cross the module boundary, so existing ones must keep their values and the gaps
// must not be closed up.
enum FunctionCode : uint32_t {
  kGetInfo = 0,
  kDeinitialise = 2,
  kGetNumParameters = 4,
  kGetParameterName = 5,
  kGetParameterDefault = 6,
  kGetParameterDisplay = 7,
  kSetParameter = 8,
  kGetParameter = 9,
  kGetPluginCaps = 10,
  kGetExtendedInfo = 13,
  kGetParameterType = 15,
  kGetInputStatus = 16,
  kProcessOpenGL = 17,
  kInstantiateGL = 18,
  kDeinstantiateGL = 19,
  kSetTime = 20,
  kConnect = 21,
  kDisconnect = 22,
  kResize = 23,
  kGetNumParameterElements = 31,
  kGetParameterUsage = 32,
  kGetPluginShortName = 33,
  kInitialise = 34,
  kGetParameterElementName = 35,
  kGetParameterElementValue = 36,
  kSetParameterElementValue = 37,
  kSetBeatInfo = 38,
  kSetHostInfo = 39,
  kSetSampleRate = 40,
  kGetRange = 41,
  kGetThumbnail = 42,
  kGetNumFileExtensions = 43,
  kGetFileExtension = 44,
  kGetParameterVisibility = 45,
  kGetParameterEvents = 46,
  kGetNumElementSeparators = 47,
  kGetSeparatorElementIndex = 48,
  kEnablePluginCap = 49,
  kGetParameterGroup = 50,
  kGetParameterDisplayName = 51,
};

// Sent as the input of kGetPluginCaps. The two frame limits are answered with a count, the other
// two with 0 or 1.
enum Capability : uint32_t {
  kCapSetTime = 5,
  kCapMinInputFrames = 10,
  kCapMaxInputFrames = 11,
  kCapTopLeftTextureOrientation = 16,
};

// Param::Kind repeats 10 and 11 from here, because kGetParameterType sends a parameter's kind
// without translating it.
enum ParameterType : uint32_t {
  kTypeBoolean = 0,
  kTypeEvent = 1,
  kTypeStandard = 10,
  kTypeOption = 11,
  kTypeInteger = 13,
  kTypeFile = 14,
  kTypeText = 100,
};

enum PluginType : uint32_t { kEffect = 0, kSource = 1, kMixer = 2 };

// The fields fill 4 + 4 + 4 + 16 + 4 = 32 bytes without padding. A name of 16 characters leaves no
// room for a terminator, so readers must stop at the field's end.
struct PluginInfo {
  uint32_t APIMajorVersion;
  uint32_t APIMinorVersion;
  char PluginUniqueID[4];
  char PluginName[16];
  uint32_t PluginType;
};

// The texts are passed as bare pointers, so whoever fills this must keep them alive for as long as
// the host may read them.
struct PluginExtendedInfo {
  uint32_t PluginMajorVersion;
  uint32_t PluginMinorVersion;
  const char* Description;
  const char* About;
  uint32_t FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct Viewport {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

struct Texture {
  uint32_t Width;
  uint32_t Height;
  uint32_t HardwareWidth;
  uint32_t HardwareHeight;
  uint32_t Handle;
};

// inputTextures points at an array of pointers, one for each input, and not at an array of Texture
// values.
struct ProcessOpenGL {
  uint32_t numInputTextures;
  Texture** inputTextures;
  uint32_t HostFBO;
};

// The union is aligned like a pointer, so the value starts at byte 8 in a 64-bit build and at byte
// 4 in a 32-bit one.
struct SetParameterArgs {
  uint32_t ParameterNumber;
  FFMixed NewParameterValue;
};

struct GetParameterElementArgs {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
};

// Two 32-bit numbers come first, so the value starts at byte 8 with either pointer size.
struct SetParameterElementValueArgs {
  uint32_t ParameterNumber;
  uint32_t ElementNumber;
  FFMixed NewParameterValue;
};

struct Range {
  float min;
  float max;
};

// Carries data both ways: the host names the parameter, and the plug-in writes the range into the
// same structure.
struct GetRangeArgs {
  uint32_t parameterNumber;
  Range range;
};

struct BeatInfo {
  float bpm;
  float barPhase;
};

struct HostInfo {
  const char* name;
  const char* version;
};

struct StringBuffer {
  char* address;
  uint32_t maxToWrite;
};

struct GetStringArgs {
  uint32_t parameterNumber;
  StringBuffer stringBuffer;
};

struct ParamEvent {
  uint32_t ParameterNumber;
  uint64_t eventFlags;
};

// The caller passes this structure in, and the plug-in writes the number of events back into
// numEvents.
struct GetParamEventsArgs {
  uint32_t numEvents;
  ParamEvent* events;
};

struct GetThumbnailArgs {
  uint32_t width;
  uint32_t height;
  void* rgbaPixelBuffer;
};

using PlugMainFn = FFMixed(VYR_FFGL_CALL*)(uint32_t functionCode, FFMixed inputValue,
                                         void* instanceID);
using LogCallbackFn = void (*)(char* text);
using SetLogCallbackFn = void(VYR_FFGL_CALL*)(LogCallbackFn log);

// Copying the bytes keeps the bit pattern without the undefined behaviour of reading an integer
// through a float pointer.
inline float floatFromMixed(FFMixed v) {
  float f;
  static_assert(sizeof f == sizeof v.UIntValue, "float travels as its 32-bit pattern");
  std::memcpy(&f, &v.UIntValue, sizeof f);
  return f;
}

// Clearing the pointer first zeroes the whole slot. In a 64-bit build, 1.0f then travels as
// 0x3F800000 with four zero bytes beside it instead of leftovers.
inline FFMixed mixedFromFloat(float f) {
  FFMixed v{};
  v.PointerValue = nullptr;
  std::memcpy(&v.UIntValue, &f, sizeof f);
  return v;
}

inline FFMixed mixedFromUInt(uint32_t u) {
  FFMixed v{};
  v.PointerValue = nullptr;
  v.UIntValue = u;
  return v;
}

inline FFMixed mixedFromPointer(const void* p) {
  FFMixed v{};
  v.PointerValue = const_cast<void*>(p);
  return v;
}

// Hosts compiled against the public headers lay these out with natural
// alignment; a change here would silently shift every field a host reads.
static_assert(sizeof(FFMixed) == sizeof(void*), "FFMixed is pointer-sized");
static_assert(sizeof(PluginInfo) == 32, "PluginInfo layout");
static_assert(offsetof(PluginInfo, PluginUniqueID) == 8, "PluginInfo layout");
static_assert(offsetof(PluginInfo, PluginName) == 12, "PluginInfo layout");
static_assert(offsetof(PluginInfo, PluginType) == 28, "PluginInfo layout");
static_assert(sizeof(Viewport) == 16, "Viewport layout");
static_assert(sizeof(Texture) == 20, "Texture layout");
static_assert(offsetof(ProcessOpenGL, inputTextures) == sizeof(void*), "ProcessOpenGL layout");
static_assert(offsetof(ProcessOpenGL, HostFBO) == 2 * sizeof(void*), "ProcessOpenGL layout");
static_assert(offsetof(SetParameterArgs, NewParameterValue) == sizeof(void*), "SetParameter layout");
static_assert(offsetof(SetParameterElementValueArgs, NewParameterValue) == 8,
              "SetParameterElementValue layout");
static_assert(sizeof(GetRangeArgs) == 12, "GetRange layout");
static_assert(offsetof(GetStringArgs, stringBuffer) == sizeof(void*), "GetString layout");
static_assert(offsetof(StringBuffer, maxToWrite) == sizeof(void*), "StringBuffer layout");
static_assert(offsetof(ParamEvent, eventFlags) == 8, "ParamEvent layout");
static_assert(offsetof(GetParamEventsArgs, events) == sizeof(void*), "GetParamEvents layout");
static_assert(offsetof(PluginExtendedInfo, Description) == 8, "PluginExtendedInfo layout");
// Eight bytes of version numbers, two pointers and a size padded to pointer width come before this
// field: 8 + 24 = 32 in a 64-bit build, 8 + 12 = 20 in a 32-bit one.
static_assert(offsetof(PluginExtendedInfo, FreeFrameExtendedDataBlock) == 8 + 3 * sizeof(void*),
              "PluginExtendedInfo layout");

}  // namespace ffgl
