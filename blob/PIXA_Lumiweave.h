// The effect: a star map of twinkling points, tracked-blob markers and links
// drawn over the darkened picture.
#pragma once

#include <string>

#include "blob/BlobFX.h"

namespace vyrfx {

// The effect's fragment program as written (blob/lumiweave.glsl).
extern const char* const kLumiweaveGLSL;

// The program the effect hands to the framework, which wraps it: the blob
// drawing's measures as #defines, then kLumiweaveGLSL.
std::string LumiweaveSource();

class PIXA_Lumiweave : public BlobFX {
 public:
  PIXA_Lumiweave();
  ~PIXA_Lumiweave() override;
};

}  // namespace vyrfx
