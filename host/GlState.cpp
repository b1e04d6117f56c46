// The default-state contract between a host and a plug-in, checked and put
// back. A plug-in gets the host's context in this state and must hand it back
// so after every call; anything else breaks the next plug-in in the chain.
#include <GL/glew.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/VyrHost.h"

namespace vyrhost {
namespace {

struct NamedEnum {
  GLenum value;
  const char* name;
};

// The operand of # is not macro-expanded, so the text is the GL name and not its number, and name
// and value cannot drift apart.
#define VYR_ENUM(e) {e, #e}
const NamedEnum kEnumNames[] = {
    VYR_ENUM(GL_INVALID_ENUM),
    VYR_ENUM(GL_INVALID_VALUE),
    VYR_ENUM(GL_INVALID_OPERATION),
    VYR_ENUM(GL_STACK_OVERFLOW),
    VYR_ENUM(GL_STACK_UNDERFLOW),
    VYR_ENUM(GL_OUT_OF_MEMORY),
    VYR_ENUM(GL_INVALID_FRAMEBUFFER_OPERATION),
    VYR_ENUM(GL_CONTEXT_LOST),
    VYR_ENUM(GL_FUNC_ADD),
    VYR_ENUM(GL_FUNC_SUBTRACT),
    VYR_ENUM(GL_FUNC_REVERSE_SUBTRACT),
    VYR_ENUM(GL_MIN),
    VYR_ENUM(GL_MAX),
    VYR_ENUM(GL_ZERO),
    VYR_ENUM(GL_ONE),
    VYR_ENUM(GL_SRC_COLOR),
    VYR_ENUM(GL_ONE_MINUS_SRC_COLOR),
    VYR_ENUM(GL_SRC_ALPHA),
    VYR_ENUM(GL_ONE_MINUS_SRC_ALPHA),
    VYR_ENUM(GL_DST_ALPHA),
    VYR_ENUM(GL_ONE_MINUS_DST_ALPHA),
    VYR_ENUM(GL_DST_COLOR),
    VYR_ENUM(GL_ONE_MINUS_DST_COLOR),
    VYR_ENUM(GL_SRC_ALPHA_SATURATE),
    VYR_ENUM(GL_CONSTANT_COLOR),
    VYR_ENUM(GL_ONE_MINUS_CONSTANT_COLOR),
    VYR_ENUM(GL_CONSTANT_ALPHA),
    VYR_ENUM(GL_ONE_MINUS_CONSTANT_ALPHA),
    VYR_ENUM(GL_POINT),
    VYR_ENUM(GL_LINE),
    VYR_ENUM(GL_FILL),
    VYR_ENUM(GL_CW),
    VYR_ENUM(GL_CCW),
};
#undef VYR_ENUM

// A bind point and the query that reads what is bound there.
struct Binding {
  GLenum target;
  GLenum query;
  const char* queryName;
};

#define VYR_TARGET(t, b) {t, b, #b}
// Serves both directions: checkTextureUnits() runs each query and resetGlState() binds 0 to each
// target, so a row added here is checked and reset alike.
const Binding kTextureBindings[] = {
    VYR_TARGET(GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D),
    VYR_TARGET(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D),
    VYR_TARGET(GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D),
    VYR_TARGET(GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY),
    VYR_TARGET(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY),
    VYR_TARGET(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE),
    VYR_TARGET(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP),
    VYR_TARGET(GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY),
    VYR_TARGET(GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER),
    VYR_TARGET(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE),
    VYR_TARGET(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY),
};

// Buffer bindings that must be 0. The element array binding belongs to the
// bound vertex array, so it is checked (and reset) only with vertex array 0.
const Binding kBufferBindings[] = {
    VYR_TARGET(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING),
    VYR_TARGET(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING),
    VYR_TARGET(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING),
    VYR_TARGET(GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING),
    VYR_TARGET(GL_DRAW_INDIRECT_BUFFER, GL_DRAW_INDIRECT_BUFFER_BINDING),
    VYR_TARGET(GL_TRANSFORM_FEEDBACK_BUFFER, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING),
    VYR_TARGET(GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER_BINDING),
    VYR_TARGET(GL_COPY_WRITE_BUFFER, GL_COPY_WRITE_BUFFER_BINDING),
};
#undef VYR_TARGET

// Ties a glEnable() switch to the HostGlState flag with its wanted value through a pointer to
// member, so that one table drives both the check and applyHostGlState().
struct Capability {
  GLenum cap;
  const char* name;
  bool HostGlState::*member;
};
const Capability kCapabilities[] = {
    {GL_BLEND, "GL_BLEND", &HostGlState::blend},
    {GL_DEPTH_TEST, "GL_DEPTH_TEST", &HostGlState::depthTest},
    {GL_CULL_FACE, "GL_CULL_FACE", &HostGlState::cullFace},
    {GL_SCISSOR_TEST, "GL_SCISSOR_TEST", &HostGlState::scissorTest},
};

GLint getInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// The limit over all shader stages together, so the loops that use it visit every unit a plug-in
// could bind.
GLint maxTextureUnits() { return getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS); }

std::string fourInts(const GLint* v) {
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
         std::to_string(v[3]);
}

// Collects the violations, one line each.
class Findings {
 public:
  void number(const std::string& what, GLint actual, GLint expected) {
    if (actual != expected) {
      add(what + " is " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
  }
  void enumeration(const std::string& what, GLint actual, GLenum expected) {
    if (static_cast<GLenum>(actual) != expected) {
      add(what + " is " + glEnumName(static_cast<uint32_t>(actual)) + ", expected " +
          glEnumName(expected));
    }
  }
  void flag(const char* what, bool actual, bool expected) {
    if (actual != expected) {
      add(std::string(what) + " is " + (actual ? "enabled" : "disabled") + ", expected " +
          (expected ? "enabled" : "disabled"));
    }
  }
  void add(std::string line) { lines_.push_back(std::move(line)); }
  std::vector<std::string> take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// GL_CONTEXT_LOST can repeat for ever; a handful of codes tells enough.
constexpr int kMaxErrorCodes = 16;

// GL can hold more than one error code, and each glGetError() takes only one away. A code left
// behind would be blamed on a later call.
void drainErrors(Findings& findings, const char* prefix) {
  for (int i = 0; i < kMaxErrorCodes; ++i) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return;
    findings.add(std::string(prefix) + glEnumName(error));
  }
}

// These bindings belong to the active unit, so each unit is made active in turn. With 80 units and
// 12 queries on each, one check makes 960 of them. The wanted value is 0 throughout:
// strayTexture2D is not consulted, so a plug-in must also unbind a texture that the host left
// there.
void checkTextureUnits(Findings& findings) {
  const GLint active = getInt(GL_ACTIVE_TEXTURE);
  findings.enumeration("GL_ACTIVE_TEXTURE", active, GL_TEXTURE0);
  const GLint units = maxTextureUnits();
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    const std::string onUnit = " on unit " + std::to_string(unit);
    for (const Binding& t : kTextureBindings) {
      findings.number(t.queryName + onUnit, getInt(t.query), 0);
    }
    findings.number("GL_SAMPLER_BINDING" + onUnit, getInt(GL_SAMPLER_BINDING), 0);
  }
  // Puts back the unit that the plug-in left active, so that looking does not change the state.
  glActiveTexture(static_cast<GLenum>(active));
}

void checkBuffers(Findings& findings) {
  const GLint vertexArray = getInt(GL_VERTEX_ARRAY_BINDING);
  findings.number("GL_VERTEX_ARRAY_BINDING", vertexArray, 0);
  if (vertexArray == 0) {
    findings.number("GL_ELEMENT_ARRAY_BUFFER_BINDING", getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
  }
  for (const Binding& b : kBufferBindings) {
    findings.number(b.queryName, getInt(b.query), 0);
  }
}

// Only the four switches come from `expected`. The blend, polygon, winding and pixel store values
// are fixed GL defaults, the same ones that resetGlState() sets.
void checkFixedFunction(Findings& findings, const HostGlState& expected) {
  for (const Capability& c : kCapabilities) {
    findings.flag(c.name, glIsEnabled(c.cap) == GL_TRUE, expected.*(c.member));
  }
  findings.enumeration("GL_BLEND_EQUATION_RGB", getInt(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  findings.enumeration("GL_BLEND_EQUATION_ALPHA", getInt(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  findings.enumeration("GL_BLEND_SRC_RGB", getInt(GL_BLEND_SRC_RGB), GL_ONE);
  findings.enumeration("GL_BLEND_DST_RGB", getInt(GL_BLEND_DST_RGB), GL_ZERO);
  findings.enumeration("GL_BLEND_SRC_ALPHA", getInt(GL_BLEND_SRC_ALPHA), GL_ONE);
  findings.enumeration("GL_BLEND_DST_ALPHA", getInt(GL_BLEND_DST_ALPHA), GL_ZERO);
  // GL may answer with two values, front and back, so a single GLint could be overrun. Only the
  // first is compared.
  GLint polygonMode[2] = {GL_FILL, GL_FILL};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  findings.enumeration("GL_POLYGON_MODE", polygonMode[0], GL_FILL);
  findings.enumeration("GL_FRONT_FACE", getInt(GL_FRONT_FACE), GL_CCW);
  findings.number("GL_PACK_ALIGNMENT", getInt(GL_PACK_ALIGNMENT), 4);
  findings.number("GL_UNPACK_ALIGNMENT", getInt(GL_UNPACK_ALIGNMENT), 4);
  findings.number("GL_PACK_ROW_LENGTH", getInt(GL_PACK_ROW_LENGTH), 0);
  findings.number("GL_UNPACK_ROW_LENGTH", getInt(GL_UNPACK_ROW_LENGTH), 0);
}

void checkHostTarget(Findings& findings, const HostGlState& expected) {
  findings.number("GL_DRAW_FRAMEBUFFER_BINDING", getInt(GL_DRAW_FRAMEBUFFER_BINDING),
                  static_cast<GLint>(expected.drawFramebuffer));
  findings.number("GL_READ_FRAMEBUFFER_BINDING", getInt(GL_READ_FRAMEBUFFER_BINDING),
                  static_cast<GLint>(expected.readFramebuffer));
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  // The line prints all four numbers, so the first mismatch says everything and ends the loop.
  for (int i = 0; i < 4; ++i) {
    if (viewport[i] != expected.viewport[i]) {
      findings.add("GL_VIEWPORT is " + fourInts(viewport) + ", expected " +
                   fourInts(expected.viewport));
      break;
    }
  }
}

}  // namespace

// Texture units are worked out from their offset: 0x84C3 gives "GL_TEXTURE3 (0x84C3)". Other
// values are looked up in the table, and an unknown one comes back as bare hex. Unit 40, beyond
// the 32 named ones, reads "0x84E8".
std::string glEnumName(uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", value);
  if (value >= GL_TEXTURE0 && value < GL_TEXTURE0 + 32) {
    return "GL_TEXTURE" + std::to_string(value - GL_TEXTURE0) + " (" + hex + ")";
  }
  for (const NamedEnum& e : kEnumNames) {
    if (e.value == value) return std::string(e.name) + " (" + hex + ")";
  }
  return hex;
}

// Returns an empty list when the state is as expected. Errors are collected before the first
// query, so that those of the plug-in call stay apart from any that the queries raise. Wrong state
// is only reported here; resetGlState() repairs it.
std::vector<std::string> checkGlState(const HostGlState& expected) {
  Findings findings;
  drainErrors(findings, "glGetError() returned ");
  findings.number("GL_CURRENT_PROGRAM", getInt(GL_CURRENT_PROGRAM), 0);
  checkTextureUnits(findings);
  checkBuffers(findings);
  checkFixedFunction(findings, expected);
  checkHostTarget(findings, expected);
  // The queries above are all valid in a 4.1 core context; an error here is
  // this checker's own fault, but it must not be blamed on the next call.
  drainErrors(findings, "the state check itself raised ");
  return findings.take();
}

// Sets only what a host may vary and leaves programs, buffers and other units alone. It needs a
// current context, and the framebuffer names must exist in it.
void applyHostGlState(const HostGlState& state) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, state.drawFramebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, state.readFramebuffer);
  glViewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
  for (const Capability& c : kCapabilities) {
    if (state.*(c.member)) {
      glEnable(c.cap);
    } else {
      glDisable(c.cap);
    }
  }
  // Also leaves unit 0 active. With no stray texture, neither the active unit nor its bindings
  // change.
  if (state.strayTexture2D != 0) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, state.strayTexture2D);
  }
}

// Brings the context to a state that checkGlState() accepts, so that one faulty call is not
// reported again after each later one. Whatever the check covers has to be reset here too, so
// extend both together.
void resetGlState(const HostGlState& state) {
  glUseProgram(0);
  const GLint units = maxTextureUnits();
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    for (const Binding& t : kTextureBindings) glBindTexture(t.target, 0);
    glBindSampler(static_cast<GLuint>(unit), 0);
  }
  glActiveTexture(GL_TEXTURE0);
  // Vertex array 0 comes first because the element array binding is stored in the bound vertex
  // array; in the other order the plug-in's own object would be changed.
  glBindVertexArray(0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  for (const Binding& b : kBufferBindings) glBindBuffer(b.target, 0);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glFrontFace(GL_CCW);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  HostGlState host = state;
  // A texture left on unit 0 would itself be a violation in the next check, so the reset leaves it
  // out.
  host.strayTexture2D = 0;
  applyHostGlState(host);
  // Drops errors raised during the reset, so that the next call is not blamed for them. The bound
  // ends the loop when a lost context keeps answering with an error.
  for (int i = 0; i < kMaxErrorCodes && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace vyrhost
