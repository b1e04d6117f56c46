/*
 * Builds a GL program from two source strings and feeds its uniforms by name. Compile takes both
 * stages through CompileStage, links them and keeps the id only when the link succeeds, so a
 * failed call leaves the object empty. The setters find their uniform through Location, which asks
 * the driver once per name and remembers the answer until the program changes. A GL context must
 * be current throughout, and the program must be in use before a setter is called, since glUniform
 * writes to whichever program that is.
 */
#include "plugin/Program.h"

#include "plugin/ShaderLog.h"

namespace ffglqs {
namespace {

// The driver's length counts the terminating null: a log of "abc" reports 4, and the loop below
// trims the string back to 3.
std::string ShaderInfoLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
  while (!log.empty() && log.back() == '\0') log.pop_back();
  return log;
}

std::string ProgramInfoLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetProgramInfoLog(program, length, nullptr, log.data());
  while (!log.empty() && log.back() == '\0') log.pop_back();
  return log;
}

// Returns the shader, or 0 after reporting the failure under `stage` and `name`.
GLuint CompileStage(GLenum type, const std::string& source, const char* stage,
                    std::string_view name) {
  GLuint shader = glCreateShader(type);
  if (shader == 0) {
    ReportShaderError(stage, name, "could not create a shader object");
    return 0;
  }
  const char* text = source.c_str();
  // The null length array makes GL read up to the terminator. GL copies the text, so `source` need
  // not outlive this call.
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    ReportShaderError(stage, name, ShaderInfoLog(shader));
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

bool Program::Compile(const std::string& vertexSource, const std::string& fragmentSource,
                      std::string_view name) {
  // Overwriting a live id would leak its program; call Release() first to compile again.
  if (id_ != 0) return false;
  GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, "Vertex Shader error: ", name);
  if (vs == 0) return false;
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, "Fragment Shader error: ", name);
  if (fs == 0) {
    glDeleteShader(vs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // The screen quad feeds position on 0 and uv on 1 whatever the shader names them.
  glBindAttribLocation(program, 0, "vPosition");
  glBindAttribLocation(program, 1, "vUV");
  // Attribute bindings take effect only at a link, so both must be set before this.
  glLinkProgram(program);
  // A deleted shader lives on while attached; detaching first lets the deletes below free both at
  // once, whether or not the link succeeded.
  glDetachShader(program, vs);
  glDetachShader(program, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    // Link failures are reported with the fragment stage: in practice they
    // come from the effect's text, which is the fragment stage.
    ReportShaderError("Fragment Shader error: ", name, ProgramInfoLog(program));
    glDeleteProgram(program);
    return false;
  }
  id_ = program;
  locations_.clear();
  return true;
}

void Program::Release() {
  if (id_ != 0) glDeleteProgram(id_);
  id_ = 0;
  locations_.clear();
}

GLint Program::Location(std::string_view name) {
  // Not cached, so a name asked for before Compile is still looked up afterwards.
  if (id_ == 0) return -1;
  auto it = locations_.find(name);
  if (it != locations_.end()) return it->second;
  // A string_view may lack a terminator, which GL needs, hence the copy. It is made only on a
  // miss; the map's std::less<> searches with the view itself.
  const std::string key(name);
  const GLint location = glGetUniformLocation(id_, key.c_str());
  // A -1 is stored too, so an absent uniform costs one driver query, not one per pass.
  locations_.emplace(key, location);
  return location;
}

void Program::Set(std::string_view name, float v) {
  const GLint location = Location(name);
  if (location >= 0) glUniform1f(location, v);
}

void Program::Set(std::string_view name, float x, float y) {
  const GLint location = Location(name);
  if (location >= 0) glUniform2f(location, x, y);
}

void Program::Set(std::string_view name, float x, float y, float z) {
  const GLint location = Location(name);
  if (location >= 0) glUniform3f(location, x, y, z);
}

void Program::Set(std::string_view name, float x, float y, float z, float w) {
  const GLint location = Location(name);
  if (location >= 0) glUniform4f(location, x, y, z, w);
}

// Samplers need this overload. A bare 1 also lands here, and GL rejects an integer sent to a float
// uniform: write 1.f for those.
void Program::Set(std::string_view name, int v) {
  const GLint location = Location(name);
  if (location >= 0) glUniform1i(location, v);
}

// `count` is in vec4s: 3 reads 12 floats from `values`.
void Program::SetArray4(std::string_view name, const float* values, int count) {
  const GLint location = Location(name);
  if (location >= 0 && count > 0) glUniform4fv(location, count, values);
}

}  // namespace ffglqs
