// A census of the GL objects alive in the current context, for leak checks:
// names are tried one by one, so objects whose names lie above the range are
// not seen (llvmpipe hands out small names in order). And framebuffers that a
// host should not hand over.
#pragma once

#include <cstdint>
#include <string>

namespace vyrtest {

struct GlObjectCounts {
  int textures = 0;
  int framebuffers = 0;
  int renderbuffers = 0;
  int programs = 0;
  int shaders = 0;
  int buffers = 0;
  int vertexArrays = 0;
  int samplers = 0;
  int queries = 0;

  bool operator==(const GlObjectCounts& other) const;
  bool operator!=(const GlObjectCounts& other) const { return !(*this == other); }
  std::string describe() const;
};

GlObjectCounts countGlObjects(uint32_t highestName = 4096);

// Two framebuffers of the current context that cannot be drawn into: one
// with no attachment, one whose only attachment was deleted (while it was
// bound, which detaches it). Bindings are left at 0.
struct IncompleteFramebuffers {
  uint32_t empty = 0;
  uint32_t orphaned = 0;
};
IncompleteFramebuffers createIncompleteFramebuffers();
void deleteIncompleteFramebuffers(IncompleteFramebuffers& framebuffers);

}  // namespace vyrtest
