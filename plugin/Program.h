// A linked GLSL program with its uniform locations cached by name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "plugin/Gl.h"

namespace ffglqs {

class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // Destruction frees memory only: GL objects go in Release(), with the context current.
  ~Program() = default;

  // Compiles and links. On failure reports the stage, `name` (which program
  // of several failed) and the driver's log, deletes whatever it made and
  // returns false. Fails if already compiled.
  bool Compile(const std::string& vertexSource, const std::string& fragmentSource,
               std::string_view name = "program");
  void Release();
  GLuint Id() const { return id_; }
  bool IsValid() const { return id_ != 0; }

  // Uniform setters for the program that is current. Unknown names are
  // ignored, so a pass may send uniforms that a shader compiled out.
  void Set(std::string_view name, float v);
  void Set(std::string_view name, float x, float y);
  void Set(std::string_view name, float x, float y, float z);
  void Set(std::string_view name, float x, float y, float z, float w);
  void Set(std::string_view name, int v);
  void SetArray4(std::string_view name, const float* values, int count);
  GLint Location(std::string_view name);

 private:
  GLuint id_ = 0;
  std::map<std::string, GLint, std::less<>> locations_;
};

}  // namespace ffglqs
