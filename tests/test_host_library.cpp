// The test host's own checks must be able to fail: each kind of state a
// plug-in could leave behind is put in place on purpose and must be reported
// in one clear line, and a violation after a plug-in call must reach the sink
// named after that call.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <dlfcn.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/ResidentModules.h"
#include "host/VyrHost.h"
#include "tests/support/PluginFixture.h"

namespace {

using vyrhost::HostGlState;
using vyrtest::PluginTest;

GLuint makeTexture(GLenum target) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  return name;
}

GLuint makeBuffer(GLenum target) {
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(target, name);
  return name;
}

GLuint makeProgram() {
  const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const GLuint program = glCreateProgram();
  for (const auto& [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  return program;
}

GLint maxUnits() {
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  return units;
}

class StateCheck : public PluginTest {
 protected:
  void TearDown() override {
    // Objects made by the cases; deleting them also unbinds them.
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    for (GLuint b : buffers_) glDeleteBuffers(1, &b);
    PluginTest::TearDown();
  }
  std::string made(GLuint name, std::vector<GLuint>& list) {
    list.push_back(name);
    return std::to_string(name);
  }
  std::vector<GLuint> textures_;
  std::vector<GLuint> buffers_;
};

TEST_F(StateCheck, CleanStateHasNoFindings) {
  EXPECT_EQ(vyrhost::checkGlState(hostState()), std::vector<std::string>{});
}

// Each case dirties one thing and returns the one line that must report it.
TEST_F(StateCheck, EachDirtyStateIsReportedInOneLine) {
  const std::string fbo = std::to_string(hostFramebuffer().fbo);
  const struct {
    const char* what;
    std::function<std::string()> dirty;
  } kCases[] = {
      {"texture left on unit 3",
       [&] {
         glActiveTexture(GL_TEXTURE3);
         const std::string n = made(makeTexture(GL_TEXTURE_2D), textures_);
         glActiveTexture(GL_TEXTURE0);
         return "GL_TEXTURE_BINDING_2D on unit 3 is " + n + ", expected 0";
       }},
      {"cube map array on the last unit",
       [&] {
         const int last = maxUnits() - 1;
         glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + last));
         const std::string n = made(makeTexture(GL_TEXTURE_CUBE_MAP_ARRAY), textures_);
         glActiveTexture(GL_TEXTURE0);
         return "GL_TEXTURE_BINDING_CUBE_MAP_ARRAY on unit " + std::to_string(last) + " is " + n +
                ", expected 0";
       }},
      {"multisample texture on unit 0",
       [&] {
         return "GL_TEXTURE_BINDING_2D_MULTISAMPLE on unit 0 is " +
                made(makeTexture(GL_TEXTURE_2D_MULTISAMPLE), textures_) + ", expected 0";
       }},
      {"sampler on unit 7",
       [&] {
         GLuint sampler = 0;
         glGenSamplers(1, &sampler);
         glBindSampler(7, sampler);
         const std::string line =
             "GL_SAMPLER_BINDING on unit 7 is " + std::to_string(sampler) + ", expected 0";
         return line;
       }},
      {"active unit",
       [] {
         glActiveTexture(GL_TEXTURE2);
         return std::string("GL_ACTIVE_TEXTURE is GL_TEXTURE2 (0x84C2), expected GL_TEXTURE0 (0x84C0)");
       }},
      {"program",
       [] {
         const GLuint program = makeProgram();
         glUseProgram(program);
         glDeleteProgram(program);  // stays alive while current
         return "GL_CURRENT_PROGRAM is " + std::to_string(program) + ", expected 0";
       }},
      {"vertex array",
       [] {
         GLuint vao = 0;
         glGenVertexArrays(1, &vao);
         glBindVertexArray(vao);
         return "GL_VERTEX_ARRAY_BINDING is " + std::to_string(vao) + ", expected 0";
       }},
      {"array buffer",
       [&] {
         return "GL_ARRAY_BUFFER_BINDING is " + made(makeBuffer(GL_ARRAY_BUFFER), buffers_) +
                ", expected 0";
       }},
      {"element buffer of vertex array 0",
       [&] {
         return "GL_ELEMENT_ARRAY_BUFFER_BINDING is " +
                made(makeBuffer(GL_ELEMENT_ARRAY_BUFFER), buffers_) + ", expected 0";
       }},
      {"pixel pack buffer",
       [&] {
         return "GL_PIXEL_PACK_BUFFER_BINDING is " +
                made(makeBuffer(GL_PIXEL_PACK_BUFFER), buffers_) + ", expected 0";
       }},
      {"uniform buffer",
       [&] {
         return "GL_UNIFORM_BUFFER_BINDING is " + made(makeBuffer(GL_UNIFORM_BUFFER), buffers_) +
                ", expected 0";
       }},
      {"copy write buffer",
       [&] {
         return "GL_COPY_WRITE_BUFFER_BINDING is " +
                made(makeBuffer(GL_COPY_WRITE_BUFFER), buffers_) + ", expected 0";
       }},
      {"blending left on",
       [] {
         glEnable(GL_BLEND);
         return std::string("GL_BLEND is enabled, expected disabled");
       }},
      {"blend factors",
       [] {
         glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ZERO);
         return std::string("GL_BLEND_SRC_ALPHA is GL_SRC_ALPHA (0x0302), expected GL_ONE (0x0001)");
       }},
      {"blend equation",
       [] {
         glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
         return std::string(
             "GL_BLEND_EQUATION_ALPHA is GL_MAX (0x8008), expected GL_FUNC_ADD (0x8006)");
       }},
      {"polygon mode",
       [] {
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         return std::string("GL_POLYGON_MODE is GL_LINE (0x1B01), expected GL_FILL (0x1B02)");
       }},
      {"front face",
       [] {
         glFrontFace(GL_CW);
         return std::string("GL_FRONT_FACE is GL_CW (0x0900), expected GL_CCW (0x0901)");
       }},
      {"unpack alignment",
       [] {
         glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
         return std::string("GL_UNPACK_ALIGNMENT is 1, expected 4");
       }},
      {"pack row length",
       [] {
         glPixelStorei(GL_PACK_ROW_LENGTH, 7);
         return std::string("GL_PACK_ROW_LENGTH is 7, expected 0");
       }},
      {"read framebuffer",
       [&] {
         glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
         return "GL_READ_FRAMEBUFFER_BINDING is 0, expected " + fbo;
       }},
      {"viewport",
       [] {
         glViewport(0, 0, 10, 10);
         return std::string("GL_VIEWPORT is 0 0 10 10, expected 8 6 80 60");
       }},
      {"a pending GL error",
       [] {
         glActiveTexture(GL_TEXTURE0 + 100000);
         return std::string("glGetError() returned GL_INVALID_ENUM (0x0500)");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    vyrhost::resetGlState(hostState());
    const std::string expected = c.dirty();
    EXPECT_EQ(vyrhost::checkGlState(hostState()), std::vector<std::string>{expected});
    vyrhost::resetGlState(hostState());
    EXPECT_EQ(vyrhost::checkGlState(hostState()), std::vector<std::string>{})
        << "resetGlState puts it back";
  }
}

TEST_F(StateCheck, CapabilitiesAreComparedWithTheHosts) {
  HostGlState host = hostState();
  host.scissorTest = true;
  host.depthTest = true;
  vyrhost::applyHostGlState(host);
  EXPECT_EQ(vyrhost::checkGlState(host), std::vector<std::string>{});
  glDisable(GL_SCISSOR_TEST);
  EXPECT_EQ(vyrhost::checkGlState(host),
            std::vector<std::string>{"GL_SCISSOR_TEST is disabled, expected enabled"});
}

// A violation after a plug-in call reaches the sink under that call's name,
// and the state is put back so the next call starts clean.
TEST_F(StateCheck, ViolationAfterACallReachesTheSink) {
  std::vector<std::string> reported;
  plugin().setViolationSink([&](const std::string& where, const std::string& what) {
    reported.push_back(where + ": " + what);
  });
  glActiveTexture(GL_TEXTURE5);
  const std::string n = made(makeTexture(GL_TEXTURE_2D), textures_);
  glActiveTexture(GL_TEXTURE0);
  plugin().parameterCount();
  EXPECT_EQ(reported, std::vector<std::string>{"code 4 (parameter count): GL_TEXTURE_BINDING_2D "
                                               "on unit 5 is " + n + ", expected 0"});
  EXPECT_EQ(vyrhost::checkGlState(hostState()), std::vector<std::string>{});

  reported.clear();
  glViewport(1, 2, 3, 4);
  plugin().setCheckGl(false);
  plugin().parameterCount();
  EXPECT_EQ(reported, std::vector<std::string>{}) << "no check while switched off";
}

TEST(TestHostLoading, ClearErrors) {
  std::string error;
  EXPECT_EQ(vyrhost::Plugin::load("/nonexistent/VyrLumiweave.so", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/VyrLumiweave.so"), std::string::npos) << error;
  error.clear();
  // A real library that is no plug-in.
  EXPECT_EQ(vyrhost::Plugin::load("libm.so.6", &error), nullptr);
  EXPECT_NE(error.find("plugMain"), std::string::npos) << error;
}

TEST(TestHostInputs, GarbageUpperBitsKeepTheValue) {
  const ffgl::FFMixed mixed = vyrhost::mixedWithGarbage(7);
  EXPECT_EQ(mixed.UIntValue, 7u);
  if (sizeof(void*) == 8) {
    EXPECT_NE(reinterpret_cast<uintptr_t>(mixed.PointerValue), 7u);
  }
}

TEST(TestHostContexts, ContextsAreIndependent) {
  std::string error;
  auto first = vyrhost::GlContext::create(&error);
  ASSERT_NE(first, nullptr) << error;
  HostGlState host;
  host.viewport[2] = 16;
  host.viewport[3] = 16;
  vyrhost::resetGlState(host);

  auto second = vyrhost::GlContext::create(&error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_TRUE(second->isCurrent());
  EXPECT_FALSE(first->isCurrent());
  glViewport(0, 0, 3, 3);
  glEnable(GL_BLEND);

  ASSERT_TRUE(first->makeCurrent());
  EXPECT_EQ(vyrhost::checkGlState(host), std::vector<std::string>{});
  second.reset();
  EXPECT_TRUE(first->isCurrent());
  EXPECT_EQ(vyrhost::checkGlState(host), std::vector<std::string>{});
  ASSERT_TRUE(first->releaseCurrent());
  EXPECT_FALSE(vyrhost::hasCurrentGlContext());
}

// ---- what stays loaded; run by CTest in a process of its own
// (test_host_library_fresh), where no display has been made yet ----

bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

std::vector<std::string> Missing(const std::set<std::string>& wanted, const std::set<std::string>& present) {
  std::vector<std::string> missing;
  for (const std::string& path : wanted)
    if (present.count(path) == 0) missing.push_back(path);
  return missing;
}

// The last context's end terminates the display; the driver it loaded stays
// (its process-lifetime blocks stay referenced for a leak check at exit),
// and a context made afterwards works on it.
TEST(TestHostDisplayEnd, TheDriverOutlivesTheLastContext) {
  const std::set<std::string> before = vyrhost::LoadedModules();
  std::set<std::string> loaded;
  {
    std::string error;
    auto context = vyrhost::GlContext::create(&error);
    ASSERT_NE(context, nullptr) << error;
    for (const std::string& path : vyrhost::LoadedModules())
      if (before.count(path) == 0) loaded.insert(path);
  }
  ASSERT_FALSE(loaded.empty()) << "the first context loaded no driver";
  EXPECT_EQ(Missing(loaded, vyrhost::LoadedModules()), std::vector<std::string>{});

  std::string error;
  auto again = vyrhost::GlContext::create(&error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_TRUE(again->isCurrent());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Only what loads inside the call is kept: a plug-in opened before it unloads
// when closed, one opened inside stays.
TEST(TestHostDisplayEnd, OnlyWhatLoadsInTheCallIsKept) {
  ASSERT_FALSE(IsLoaded(VYR_PLUGIN_PATH));
  ASSERT_FALSE(IsLoaded(VYR_PASSTHROUGH_PATH));
  void* before = dlopen(VYR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(before, nullptr) << dlerror();
  void* inside = nullptr;
  vyrhost::KeepWhatLoadsResident([&] { inside = dlopen(VYR_PASSTHROUGH_PATH, RTLD_NOW | RTLD_LOCAL); });
  ASSERT_NE(inside, nullptr) << dlerror();
  dlclose(before);
  dlclose(inside);
  EXPECT_FALSE(IsLoaded(VYR_PLUGIN_PATH));
  EXPECT_TRUE(IsLoaded(VYR_PASSTHROUGH_PATH));
}

}  // namespace
