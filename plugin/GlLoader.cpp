#include "plugin/GlLoader.h"

#include "platform/GlewInit.h"
#include "plugin/Gl.h"

namespace ffglqs {
namespace {

bool gLoaded = false;

bool CoreEntryPointsPresent() {
  // Everything the framework calls beyond GL 1.1; if these are there, the
  // rest of the 4.1 core set came with them.
  return glCreateShader && glShaderSource && glCompileShader && glCreateProgram &&
         glLinkProgram && glUseProgram && glGetUniformLocation && glUniform1f && glUniform2f &&
         glUniform4fv && glUniform1i && glGenVertexArrays && glBindVertexArray && glGenBuffers &&
         glBindBuffer && glBufferData && glVertexAttribPointer && glEnableVertexAttribArray &&
         glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
         glCheckFramebufferStatus && glDeleteFramebuffers && glActiveTexture && glFenceSync &&
         glClientWaitSync && glDeleteSync && glMapBufferRange && glUnmapBuffer &&
         glGenQueries && glBeginQuery && glEndQuery && glGetQueryObjectui64v;
}

}  // namespace

bool LoadGlEntryPoints() {
  if (gLoaded) return true;
  const bool ok = vyrfx::platform::InitGlew(nullptr) && CoreEntryPointsPresent();
  // glewInit can leave an error behind (it probes extensions the core profile
  // dropped); the host must not find it.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  gLoaded = ok;
  return ok;
}

}  // namespace ffglqs
