// The plug-in's host interface as a host sees it, through the test host on
// the built plug-in file: registration, capabilities, the parameter list and
// its presentation, parameter values on an instance, and the answers to calls
// that are wrong (unknown codes, missing instances, null structures).
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/VyrHost.h"
#include "tests/support/PluginFixture.h"

namespace {

using vyrhost::Plugin;
using vyrtest::PluginTest;

constexpr uint32_t kStandard = ffgl::kTypeStandard;
constexpr uint32_t kOption = ffgl::kTypeOption;

struct ExpectedParameter {
  const char* name;
  const char* displayName;
  uint32_t type;
  float defaultValue;
  float min;
  float max;
  std::vector<std::string> labels;  // options only; label i has the value i
};

// The effect's thirteen parameters, then the eleven common ones, in the order
// a host lists them. An option's range runs over its indices.
const std::vector<ExpectedParameter> kParameters = {
    {"Blob_Source", "Blob Source", kOption, 1.f, 0.f, 2.f, {"Motion", "Bright", "Person"}},
    {"Threshold", "Threshold", kStandard, 0.6f, 0.02f, 0.98f, {}},
    {"Max_Blobs", "Max Blobs", kStandard, 8.f, 1.f, 16.f, {}},
    {"Blob_Smooth", "Blob Smooth", kStandard, 0.6f, 0.f, 1.f, {}},
    {"Particles", "Particles", kStandard, 0.9f, 0.f, 1.f, {}},
    {"Links", "Links", kStandard, 0.6f, 0.f, 1.f, {}},
    {"Boxes", "Boxes", kStandard, 0.f, 0.f, 1.f, {}},
    {"Hue", "Hue", kStandard, 0.55f, 0.f, 1.f, {}},
    {"Dim", "Dim", kStandard, 0.35f, 0.f, 1.f, {}},
    {"Motion_Sens", "Motion Sens", kStandard, 0.6f, 0.f, 1.f, {}},
    {"Motion_Decay", "Motion Decay", kStandard, 0.9f, 0.f, 0.99f, {}},
    {"Volume_3D", "Volume 3D", kStandard, 0.f, 0.f, 1.f, {}},
    {"Mix", "Mix", kStandard, 1.f, 0.f, 1.f, {}},
    {"Studio_3D", "Studio 3D", kStandard, 0.f, 0.f, 1.f, {}},
    {"Debris", "Debris", kStandard, 0.35f, 0.f, 1.f, {}},
    {"Collide", "Collide", kStandard, 1.f, 0.f, 1.f, {}},
    {"Ground", "Ground", kStandard, 1.f, 0.f, 1.f, {}},
    {"Material",
     "Material",
     kOption,
     0.f,
     0.f,
     11.f,
     {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
      "Sparks", "Sand Dust", "Digital"}},
    {"Edge_Smooth", "Edge Smooth", kStandard, 0.8f, 0.f, 1.f, {}},
    {"Inertia", "Inertia", kStandard, 1.f, 0.f, 2.f, {}},
    {"Scope", "Scope", kOption, 1.f, 0.f, 1.f, {"Full Frame", "Person"}},
    {"Mask_Source", "Mask Source", kOption, 0.f, 0.f, 1.f, {"Alpha (VyrAlpha)", "Luma Key"}},
    {"Luma_Key", "Luma Key", kStandard, 0.12f, 0.f, 1.f, {}},
    {"Render_Scale", "Render Scale", kOption, 0.f, 0.f, 3.f, {"Auto", "Full", "75%", "50%"}},
};

uint32_t failure(const ffgl::FFMixed& result) { return result.UIntValue; }
// A failed answer that is an address must be null: a host reads 0xFFFFFFFF as
// a text and crashes.
bool isNull(const ffgl::FFMixed& result) { return result.PointerValue == nullptr; }

// ---------------------------------------------------------------- registration

class Registration : public PluginTest {};

TEST_F(Registration, InfoBytesBeforeAndAfterInitialise) {
  // Some hosts ask for the info before code 34, some after; start from no
  // prototype at all.
  plugin().deinitialise();
  for (const char* when : {"before code 34", "after code 34"}) {
    SCOPED_TRACE(when);
    const ffgl::PluginInfo* info = plugin().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "7Q31");
    const char kName[16] = {'V', 'y', 'r', ' ', 'L', 'u', 'm', 'i', 'w', 'e', 'a', 'v', 'e'};
    EXPECT_EQ(std::memcmp(info->PluginName, kName, sizeof kName), 0)
        << "name field: " << std::string(info->PluginName, 16);
    EXPECT_EQ(info->PluginType, static_cast<uint32_t>(ffgl::kEffect));
    ASSERT_TRUE(plugin().initialise());
  }
  EXPECT_TRUE(plugin().deinitialise());
}

TEST_F(Registration, ExtendedInfo) {
  const ffgl::PluginExtendedInfo* info = plugin().extendedInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->PluginMajorVersion, 1u);
  EXPECT_EQ(info->PluginMinorVersion, 0u);
  ASSERT_NE(info->Description, nullptr);
  EXPECT_STREQ(info->Description, "");
  ASSERT_NE(info->About, nullptr);
  EXPECT_STREQ(info->About, "");
  EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(Registration, CapabilitiesAndInput) {
  const struct {
    uint32_t capability;
    uint32_t answer;
  } kCases[] = {
      {ffgl::kCapSetTime, 1},
      {ffgl::kCapMinInputFrames, 1},
      {ffgl::kCapMaxInputFrames, 1},
      {ffgl::kCapTopLeftTextureOrientation, 0},
      {0, 0},
      {1, 0},
      {2, 0},
      {99, 0},
  };
  for (bool garbage : {false, true}) {
    plugin().setGarbageUpperBits(garbage);
    for (const auto& c : kCases) {
      EXPECT_EQ(plugin().capability(c.capability), c.answer)
          << "capability " << c.capability << (garbage ? " with garbage upper bits" : "");
    }
    EXPECT_EQ(plugin().inputStatus(0), 1u) << "input 0 is in use";
  }
}

// ---------------------------------------------------------------- parameter list

struct ListCase {
  const char* name;
  bool contextCurrent;
  bool garbageUpperBits;
};

class ParameterList : public PluginTest, public ::testing::WithParamInterface<ListCase> {};

// The whole list through codes 4, 5, 6, 15, 31, 35, 36, 41, 45, 50, 51, as a
// host reads it: with the context current (the state check then proves that
// no metadata call touches GL) or with none current at all.
TEST_P(ParameterList, MatchesTheTable) {
  std::vector<vyrhost::ParameterInfo> list;
  plugin().setGarbageUpperBits(GetParam().garbageUpperBits);
  if (GetParam().contextCurrent) {
    list = plugin().parameters();
  } else {
    withoutContext([&] { list = plugin().parameters(); });
  }
  ASSERT_EQ(list.size(), kParameters.size());
  for (size_t i = 0; i < kParameters.size(); ++i) {
    const ExpectedParameter& want = kParameters[i];
    const vyrhost::ParameterInfo& got = list[i];
    SCOPED_TRACE("parameter " + std::to_string(i) + " " + want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.displayName, want.displayName);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.defaultValue, want.defaultValue);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_TRUE(got.visible);
    EXPECT_EQ(got.group, "");
    EXPECT_EQ(got.optionLabels, want.labels);
    std::vector<float> values;
    for (size_t v = 0; v < want.labels.size(); ++v) values.push_back(static_cast<float>(v));
    EXPECT_EQ(got.optionValues, values);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ParameterList,
                         ::testing::Values(ListCase{"ContextCurrent", true, false},
                                           ListCase{"NoContext", false, false},
                                           ListCase{"NoContextGarbageBits", false, true},
                                           ListCase{"ContextCurrentGarbageBits", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// A host may load the plug-in and read everything before it ever makes a GL
// context: CTest runs this case in a process of its own (tests/CMakeLists.txt),
// so here no context has existed yet and a GL call would find no entry point
// loaded.
class BeforeAnyContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(vyrhost::hasCurrentGlContext());
    std::string error;
    plugin = Plugin::load(vyrtest::pluginPath(), &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->setCheckGl(false);
    ASSERT_TRUE(plugin->initialise());
  }
  std::unique_ptr<Plugin> plugin;
};

class MetadataBeforeAnyContext : public BeforeAnyContext {};

TEST_F(MetadataBeforeAnyContext, IsAnswered) {
  ASSERT_NE(plugin->info(), nullptr);
  ASSERT_NE(plugin->extendedInfo(), nullptr);
  EXPECT_EQ(plugin->capability(ffgl::kCapSetTime), 1u);
  const std::vector<vyrhost::ParameterInfo> list = plugin->parameters();
  ASSERT_EQ(list.size(), kParameters.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].displayName, kParameters[i].displayName);
    EXPECT_EQ(list[i].optionLabels, kParameters[i].labels);
  }
  EXPECT_TRUE(plugin->deinitialise());
}

// A host that instantiates once with no context current (a mistake) gets a
// refusal, and the next instantiation, with its context current, works: the
// first call must not leave the process without the effect. Also a process of
// its own: no entry point may have been loaded before.
class InstantiateBeforeAnyContext : public BeforeAnyContext {};

TEST_F(InstantiateBeforeAnyContext, FailsAndTheNextWithAContextWorks) {
  EXPECT_EQ(plugin->instantiate({0, 0, 64, 48}), nullptr);
  std::string error;
  std::unique_ptr<vyrhost::GlContext> context = vyrhost::GlContext::create(&error);
  ASSERT_NE(context, nullptr) << error;
  ASSERT_TRUE(context->makeCurrent());
  auto instance = plugin->instantiate({0, 0, 64, 48});
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->deinstantiate());
  EXPECT_TRUE(plugin->deinitialise());
}

class ParameterPresentation : public PluginTest {};

TEST_F(ParameterPresentation, RangedParametersHaveNoOptions) {
  for (uint32_t i = 0; i < kParameters.size(); ++i) {
    if (kParameters[i].type != kStandard) continue;
    EXPECT_EQ(plugin().call(ffgl::kGetNumParameterElements, ffgl::mixedFromUInt(i)).UIntValue, 0u)
        << kParameters[i].name;
  }
}

TEST_F(ParameterPresentation, StringBufferGetsAtMostMaxToWrite) {
  // Decoy bytes show whether the plug-in wrote past what it was allowed.
  char buffer[16];
  std::memset(buffer, 'Z', sizeof buffer);
  ffgl::GetStringArgs args{};
  args.parameterNumber = 0;
  args.stringBuffer.address = buffer;
  args.stringBuffer.maxToWrite = 4;
  EXPECT_EQ(plugin().call(ffgl::kGetParameterDisplayName, ffgl::mixedFromPointer(&args)).UIntValue,
            ffgl::kSuccess);
  EXPECT_EQ(std::string(buffer, 5), "BlobZ");
}

TEST_F(ParameterPresentation, MissingIndexGetsNoAnswer) {
  const uint32_t missing = static_cast<uint32_t>(kParameters.size());
  EXPECT_TRUE(isNull(plugin().call(ffgl::kGetParameterName, ffgl::mixedFromUInt(missing))));
  // A missing index answers 0..1, as the pre-filled range would be anyway.
  ffgl::GetRangeArgs range{missing, {5.f, 7.f}};
  plugin().call(ffgl::kGetRange, ffgl::mixedFromPointer(&range));
  EXPECT_EQ(range.range.min, 0.f);
  EXPECT_EQ(range.range.max, 1.f);
  ffgl::GetParameterElementArgs element{0, 3};  // Blob_Source has three labels
  EXPECT_TRUE(isNull(plugin().call(ffgl::kGetParameterElementName, ffgl::mixedFromPointer(&element))));
}

// ---------------------------------------------------------------- values on an instance

class ParameterValues : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (HasFatalFailure()) return;
    instance_ = plugin().instantiate(kViewport);
    ASSERT_NE(instance_, nullptr);
  }
  void TearDown() override {
    if (instance_) {
      EXPECT_TRUE(instance_->deinstantiate());
    }
    instance_.reset();
    PluginTest::TearDown();
  }
  uint32_t index(const char* name) {
    const int i = plugin().findParameter(name);
    EXPECT_GE(i, 0) << name;
    return static_cast<uint32_t>(i);
  }
  std::unique_ptr<Plugin::Instance> instance_;
};

TEST_F(ParameterValues, InstanceStartsAtTheDefaults) {
  for (uint32_t i = 0; i < kParameters.size(); ++i) {
    EXPECT_EQ(instance_->getParameter(i), kParameters[i].defaultValue) << kParameters[i].name;
  }
}

TEST_F(ParameterValues, SetThenGet) {
  const struct {
    const char* name;
    float set;
    float get;
  } kCases[] = {
      {"Threshold", 0.25f, 0.25f},
      {"Threshold", 5.f, 5.f},  // ranged values are stored unchanged, even outside
      {"Threshold", -1.5f, -1.5f},
      {"Max_Blobs", 16.f, 16.f},
      {"Motion_Decay", 0.995f, 0.995f},
      {"Inertia", 2.f, 2.f},
      {"Blob_Source", 2.f, 2.f},
      {"Blob_Source", 3.f, 0.f},  // an index outside the list selects 0
      {"Blob_Source", -1.f, 0.f},
      {"Material", 11.f, 11.f},
      {"Material", 12.f, 0.f},
      {"Render_Scale", 99.f, 0.f},
      {"Scope", 0.f, 0.f},
  };
  for (bool garbage : {false, true}) {
    plugin().setGarbageUpperBits(garbage);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.set) +
                   (garbage ? " with garbage upper bits" : ""));
      // A decoy value first, so a set that does nothing cannot pass.
      ASSERT_TRUE(instance_->setParameter(index(c.name), 0.5f));
      EXPECT_TRUE(instance_->setParameter(index(c.name), c.set));
      EXPECT_EQ(instance_->getParameter(index(c.name)), c.get);
    }
  }
}

// A value that is no number is refused and the parameter keeps its value:
// stored, one NaN in Dim would blank the whole picture.
TEST_F(ParameterValues, ValuesThatAreNoNumberAreRefusedAndChangeNothing) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  for (const char* name : {"Dim", "Particles", "Inertia", "Blob_Source", "Render_Scale"}) {
    ASSERT_TRUE(instance_->setParameter(index(name), 1.f));
    for (float value : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE(std::string(name) + " = " + std::to_string(value));
      EXPECT_FALSE(instance_->setParameter(index(name), value));
      EXPECT_EQ(instance_->getParameter(index(name)), 1.f);
    }
  }
}

// An option's element value that is no number is refused in the same way, and
// the element keeps the value it had: the host still selects it by that value.
TEST_F(ParameterValues, ElementValuesThatAreNoNumberAreRefused) {
  const uint32_t blobSource = index("Blob_Source");
  const auto setElement = [&](uint32_t element, float value) {
    ffgl::SetParameterElementValueArgs args{blobSource, element, ffgl::mixedFromFloat(value)};
    return failure(plugin().call(ffgl::kSetParameterElementValue, ffgl::mixedFromPointer(&args),
                                 instance_->id())) != ffgl::kFail;
  };
  // Which element the value 7 selects: 7 is no index, so element 0 unless an
  // element has the value 7.
  const auto selectedBySeven = [&] {
    EXPECT_TRUE(instance_->setParameter(blobSource, 1.f));  // a decoy
    EXPECT_TRUE(instance_->setParameter(blobSource, 7.f));
    return instance_->getParameter(blobSource);
  };
  EXPECT_EQ(selectedBySeven(), 0.f);
  ASSERT_TRUE(setElement(2, 7.f));
  EXPECT_EQ(selectedBySeven(), 2.f);
  for (float value : {std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(setElement(2, value));
    EXPECT_EQ(selectedBySeven(), 2.f);
  }
}

TEST_F(ParameterValues, DisplayIsPrintfFCutTo16) {
  const struct {
    const char* name;
    float value;
    const char* display;
  } kCases[] = {
      {"Threshold", 0.6f, "0.600000"},
      {"Max_Blobs", 8.f, "8.000000"},
      {"Blob_Source", 2.f, "2.000000"},
      {"Threshold", -1234567.25f, "-1234567.250000"},
      {"Threshold", 1e20f, "1000000020040877"},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(instance_->setParameter(index(c.name), c.value));
    EXPECT_EQ(instance_->parameterDisplay(index(c.name)), c.display) << c.name << " " << c.value;
  }
}

TEST_F(ParameterValues, SetByNameAndDisplayName) {
  EXPECT_TRUE(instance_->setParameter("Render Scale", 2.f));
  EXPECT_EQ(instance_->getParameter(index("Render_Scale")), 2.f);
  EXPECT_TRUE(instance_->setParameter("mask_source", 1.f));
  EXPECT_EQ(instance_->getParameter(index("Mask_Source")), 1.f);
  EXPECT_FALSE(instance_->setParameter("No_Such_Parameter", 1.f));
}

// ---------------------------------------------------------------- wrong calls

class WrongCalls : public PluginTest {};

TEST_F(WrongCalls, UnknownCodesFail) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  for (uint32_t code : {1u, 3u, 99u, 1000u}) {
    EXPECT_EQ(failure(plugin().call(code, ffgl::mixedFromUInt(0))), ffgl::kFail) << code;
    EXPECT_EQ(failure(plugin().call(code, ffgl::mixedFromUInt(0), instance->id())), ffgl::kFail)
        << code << " with an instance";
  }
}

// Codes that need an instance, called with none, with an address that is no
// instance, and with the address of one that is gone.
TEST_F(WrongCalls, InstanceCallsWithoutTheirInstanceFail) {
  auto gone = plugin().instantiate(kViewport);
  ASSERT_NE(gone, nullptr);
  void* goneId = gone->id();
  ASSERT_TRUE(gone->deinstantiate());
  static uint64_t notAnInstance[64] = {};

  const vyrhost::HostFramebuffer& fb = hostFramebuffer();
  vyrhost::InputTexture input = vyrhost::createInputTexture(nullptr, 16, 16);
  ffgl::Texture texture{16, 16, 16, 16, input.texture};
  ffgl::Texture* textures[1] = {&texture};
  ffgl::ProcessOpenGL frame{1, textures, fb.fbo};
  ffgl::SetParameterArgs set{0, ffgl::mixedFromFloat(1.f)};
  double seconds = 1.0;
  ffgl::Viewport viewport = kViewport;
  const struct {
    uint32_t code;
    ffgl::FFMixed input;
    bool pointerResult;
  } kCases[] = {
      {ffgl::kGetParameterDisplay, ffgl::mixedFromUInt(0), true},
      {ffgl::kSetParameter, ffgl::mixedFromPointer(&set), false},
      {ffgl::kGetParameter, ffgl::mixedFromUInt(0), false},
      {ffgl::kProcessOpenGL, ffgl::mixedFromPointer(&frame), false},
      {ffgl::kDeinstantiateGL, ffgl::mixedFromUInt(0), false},
      {ffgl::kSetTime, ffgl::mixedFromPointer(&seconds), false},
      {ffgl::kResize, ffgl::mixedFromPointer(&viewport), false},
  };
  const struct {
    const char* what;
    void* id;
  } kInstances[] = {{"no instance", nullptr},
                    {"an address that is no instance", notAnInstance},
                    {"a deinstantiated instance", goneId}};
  for (const auto& instance : kInstances) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(vyrhost::functionCodeName(c.code) + " with " + instance.what);
      const ffgl::FFMixed result = plugin().call(c.code, c.input, instance.id);
      if (c.pointerResult) {
        EXPECT_TRUE(isNull(result));
      } else {
        EXPECT_EQ(failure(result), ffgl::kFail);
      }
    }
  }
  vyrhost::deleteInputTexture(input);
}

TEST_F(WrongCalls, NullStructPointersFail) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  const ffgl::FFMixed null = ffgl::mixedFromPointer(nullptr);
  const struct {
    uint32_t code;
    bool needsInstance;
    bool pointerResult;
  } kCases[] = {
      {ffgl::kSetParameter, true, false},
      {ffgl::kProcessOpenGL, true, false},
      {ffgl::kInstantiateGL, false, false},  // the one pointer answer that fails with the code
      {ffgl::kSetTime, true, false},
      {ffgl::kResize, true, false},
      {ffgl::kGetParameterElementName, false, true},
      {ffgl::kGetParameterElementValue, false, false},
      {ffgl::kSetParameterElementValue, true, false},
      {ffgl::kSetBeatInfo, true, false},
      {ffgl::kGetRange, false, false},
      {ffgl::kGetParameterEvents, true, false},
      {ffgl::kGetParameterGroup, false, false},
      {ffgl::kGetParameterDisplayName, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(vyrhost::functionCodeName(c.code) + " with a null structure");
    const ffgl::FFMixed result =
        plugin().call(c.code, null, c.needsInstance ? instance->id() : nullptr);
    if (c.pointerResult) {
      EXPECT_TRUE(isNull(result));
    } else {
      EXPECT_EQ(failure(result), ffgl::kFail);
    }
  }
  // The instance is unharmed.
  EXPECT_TRUE(instance->setParameter(1, 0.3f));
  EXPECT_EQ(instance->getParameter(1), 0.3f);
}

// ---------------------------------------------------------------- other codes

class OtherCodes : public PluginTest {};

TEST_F(OtherCodes, AnswersOfTheRemainingCodes) {
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  ffgl::GetParamEventsArgs events{99, nullptr};
  ffgl::BeatInfo beat{128.f, 0.25f};
  double seconds = 2.5;
  ffgl::GetThumbnailArgs thumbnail{0, 0, nullptr};
  const struct {
    uint32_t code;
    ffgl::FFMixed input;
    bool withInstance;
    uint32_t answer;
  } kCases[] = {
      {ffgl::kGetParameterUsage, ffgl::mixedFromUInt(0), false, 0},
      {ffgl::kGetNumFileExtensions, ffgl::mixedFromUInt(0), false, 0},
      {ffgl::kGetNumElementSeparators, ffgl::mixedFromUInt(0), false, 0},
      {ffgl::kGetThumbnail, ffgl::mixedFromPointer(&thumbnail), false, ffgl::kFail},
      {ffgl::kEnablePluginCap, ffgl::mixedFromUInt(ffgl::kCapSetTime), false, ffgl::kFail},
      {ffgl::kGetParameterEvents, ffgl::mixedFromPointer(&events), true, ffgl::kSuccess},
      {ffgl::kSetBeatInfo, ffgl::mixedFromPointer(&beat), true, ffgl::kSuccess},
      {ffgl::kSetTime, ffgl::mixedFromPointer(&seconds), true, ffgl::kSuccess},
      {ffgl::kConnect, ffgl::mixedFromUInt(0), true, ffgl::kSuccess},
      {ffgl::kDisconnect, ffgl::mixedFromUInt(0), true, ffgl::kSuccess},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(plugin().call(c.code, c.input, c.withInstance ? instance->id() : nullptr).UIntValue,
              c.answer)
        << vyrhost::functionCodeName(c.code);
  }
  EXPECT_EQ(events.numEvents, 0u) << "no parameter events ever arise";
  EXPECT_TRUE(vyrhost::isFailurePointer(
      plugin().call(ffgl::kGetPluginShortName, ffgl::mixedFromUInt(0))))
      << "no short name";
}

// ---------------------------------------------------------------- prototype lifetime

class Prototype : public PluginTest {};

// The same library in a chain twice: code 34 twice, and the first code 2
// arrives while an instance of the other use still lives.
TEST_F(Prototype, InstanceOutlivesDeinitialise) {
  ASSERT_TRUE(plugin().initialise());
  ASSERT_TRUE(plugin().initialise());
  auto instance = plugin().instantiate(kViewport);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(instance->setParameter(2, 12.f));
  EXPECT_TRUE(plugin().deinitialise());

  EXPECT_EQ(instance->getParameter(2), 12.f);
  EXPECT_TRUE(instance->setParameter(2, 3.f));
  EXPECT_EQ(instance->getParameter(2), 3.f);
  EXPECT_EQ(instance->parameterDisplay(2), "3.000000");
  EXPECT_TRUE(instance->setTime(1.0));
  vyrhost::InputTexture input = vyrhost::createInputTexture(nullptr, 32, 24);
  EXPECT_TRUE(instance->process(&input, hostFramebuffer().fbo));
  vyrhost::deleteInputTexture(input);

  // Metadata is still answered (a new prototype is made on demand).
  EXPECT_EQ(plugin().parameterCount(), kParameters.size());
  EXPECT_TRUE(instance->deinstantiate());
  EXPECT_TRUE(plugin().deinitialise());
}

TEST_F(Prototype, MetadataBeforeInitialise) {
  plugin().deinitialise();
  withoutContext([&] {
    EXPECT_EQ(plugin().parameterCount(), kParameters.size());
    EXPECT_EQ(plugin().parameter(23).name, "Render_Scale");
  });
}

}  // namespace
