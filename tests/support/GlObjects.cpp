/*
 * Asks the current context about one name after another to count its live objects, and makes and
 * removes framebuffers that are not complete. Counts can be compared or printed, so two taken
 * around some work show what it left behind. Nothing is stored here: the same context must be
 * current for calls that belong together.
 */
#include "tests/support/GlObjects.h"

#include <GL/glew.h>

#include <tuple>

namespace vyrtest {
namespace {

// The tuple holds references into `c`, so it must not outlive it. Equality sees only the counters
// tied here.
auto fields(const GlObjectCounts& c) {
  return std::tie(c.textures, c.framebuffers, c.renderbuffers, c.programs, c.shaders, c.buffers,
                  c.vertexArrays, c.samplers, c.queries);
}

}  // namespace

bool GlObjectCounts::operator==(const GlObjectCounts& other) const {
  return fields(*this) == fields(other);
}

std::string GlObjectCounts::describe() const {
  return std::to_string(textures) + " textures, " + std::to_string(framebuffers) +
         " framebuffers, " + std::to_string(renderbuffers) + " renderbuffers, " +
         std::to_string(programs) + " programs, " + std::to_string(shaders) + " shaders, " +
         std::to_string(buffers) + " buffers, " + std::to_string(vertexArrays) +
         " vertex arrays, " + std::to_string(samplers) + " samplers, " + std::to_string(queries) +
         " queries";
}

GlObjectCounts countGlObjects(uint32_t highestName) {
  GlObjectCounts c;
  for (GLuint name = 1; name <= highestName; ++name) {
    // A name that was generated but never bound is not yet a texture and is not counted.
    c.textures += glIsTexture(name) == GL_TRUE;
    c.framebuffers += glIsFramebuffer(name) == GL_TRUE;
    c.renderbuffers += glIsRenderbuffer(name) == GL_TRUE;
    c.programs += glIsProgram(name) == GL_TRUE;
    c.shaders += glIsShader(name) == GL_TRUE;
    c.buffers += glIsBuffer(name) == GL_TRUE;
    c.vertexArrays += glIsVertexArray(name) == GL_TRUE;
    c.samplers += glIsSampler(name) == GL_TRUE;
    c.queries += glIsQuery(name) == GL_TRUE;
  }
  return c;
}

IncompleteFramebuffers createIncompleteFramebuffers() {
  IncompleteFramebuffers made;
  glGenFramebuffers(1, &made.empty);
  glGenFramebuffers(1, &made.orphaned);
  GLuint gone = 0;
  glGenTextures(1, &gone);
  glBindTexture(GL_TEXTURE_2D, gone);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The first bind turns the generated name into a framebuffer object.
  glBindFramebuffer(GL_FRAMEBUFFER, made.empty);
  glBindFramebuffer(GL_FRAMEBUFFER, made.orphaned);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gone, 0);
  // Must come before the bind to 0: deletion detaches a texture only from the framebuffer bound at
  // that moment.
  glDeleteTextures(1, &gone);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return made;
}

void deleteIncompleteFramebuffers(IncompleteFramebuffers& framebuffers) {
  glDeleteFramebuffers(1, &framebuffers.empty);
  glDeleteFramebuffers(1, &framebuffers.orphaned);
  // Zeroed names make a second call harmless, since GL ignores 0 here.
  framebuffers = IncompleteFramebuffers{};
}

}  // namespace vyrtest
