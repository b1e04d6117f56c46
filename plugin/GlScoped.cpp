/*
 * Answers what is bound now, from the record of the frame in progress on this thread or, outside a
 * frame, by asking GL. A FrameBindings puts its record in tKnown, the scopes report each bind and
 * restore through the Note functions, and the Current functions read it back. A bind made during a
 * frame without its Note call leaves the record stale, and a later scope would restore the wrong
 * object.
 */
#include "plugin/GlScoped.h"

namespace ffglqs {
namespace {

GLuint GetName(GLenum query) {
  GLint value = 0;
  glGetIntegerv(query, &value);
  return static_cast<GLuint>(value);
}

thread_local KnownBindings* tKnown = nullptr;

// Index of a followed texture unit, or -1.
int UnitIndex(GLenum unit) {
  // Unsigned subtraction lets one comparison cover both ends: a unit below GL_TEXTURE0 wraps to a
  // huge index and fails just as unit 16 does.
  const GLuint index = unit - GL_TEXTURE0;
  return index < KnownBindings::kUnits ? static_cast<int>(index) : -1;
}

}  // namespace

// Works on a copy of start and remembers the enclosing frame's record, so nested frames must end
// in reverse order.
FrameBindings::FrameBindings(const KnownBindings& start) : known_(start), outer_(tKnown) {
  tKnown = &known_;
}
FrameBindings::~FrameBindings() { tKnown = outer_; }
KnownBindings* FrameBindings::Active() { return tKnown; }

void NoteFramebuffer(FramebufferBinding binding) {
  if (tKnown) tKnown->framebuffer = binding;
}
void NoteViewport(ViewportRect rect) {
  if (tKnown) tKnown->viewport = rect;
}
void NoteProgram(GLuint program) {
  if (tKnown) tKnown->program = program;
}
void NoteTexture(GLenum unit, GLuint texture) {
  const int index = UnitIndex(unit);
  if (tKnown && index >= 0) tKnown->textures[index] = texture;
}
void NoteActiveTexture(GLuint texture) {
  if (tKnown) NoteTexture(tKnown->activeUnit, texture);
}
void NotePackBuffer(GLuint buffer) {
  if (tKnown) tKnown->packBuffer = buffer;
}

FramebufferBinding FramebufferBinding::Current() {
  if (tKnown) return tKnown->framebuffer;
  return {GetName(GL_DRAW_FRAMEBUFFER_BINDING), GetName(GL_READ_FRAMEBUFFER_BINDING)};
}

ViewportRect ViewportRect::Current() {
  if (tKnown) return tKnown->viewport;
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}

GLuint CurrentProgram() { return tKnown ? tKnown->program : GetName(GL_CURRENT_PROGRAM); }

BoundState BoundState::Current() {
  return {FramebufferBinding::Current(), ViewportRect::Current(), CurrentProgram()};
}

GLuint ScopedTexture::Current() {
  if (tKnown && UnitIndex(tKnown->activeUnit) >= 0) return tKnown->textures[UnitIndex(tKnown->activeUnit)];
  return GetName(GL_TEXTURE_BINDING_2D);
}

ScopedSamplerUnit::Previous ScopedSamplerUnit::Previous::Current(GLuint unit) {
  Previous previous;
  const int index = UnitIndex(GL_TEXTURE0 + unit);
  if (tKnown && index >= 0) {
    previous.activeUnit = tKnown->activeUnit;
    previous.texture = tKnown->textures[index];
    return previous;
  }
  // GL reports the texture of the active unit only, so the unit is switched before the query. It
  // is still active on return; the ScopedSamplerUnit constructor switches back after its bind.
  previous.activeUnit = static_cast<GLenum>(GetName(GL_ACTIVE_TEXTURE));
  glActiveTexture(GL_TEXTURE0 + unit);
  previous.texture = GetName(GL_TEXTURE_BINDING_2D);
  return previous;
}

ScopedPackBuffer::ScopedPackBuffer(GLuint buffer)
    : previous_(tKnown ? tKnown->packBuffer : GetName(GL_PIXEL_PACK_BUFFER_BINDING)) {
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  NotePackBuffer(buffer);
}

}  // namespace ffglqs
