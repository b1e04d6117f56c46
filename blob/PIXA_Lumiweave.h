// The effect: a star map of twinkling points, tracked-blob markers and links
// drawn over the darkened picture.
#pragma once

#include "blob/BlobFX.h"

namespace vyrfx {

// The effect's fragment program (blob/lumiweave.glsl), before the framework
// wraps it.
extern const char* const kLumiweaveGLSL;

class PIXA_Lumiweave : public BlobFX {
 public:
  PIXA_Lumiweave();
  ~PIXA_Lumiweave() override;
};

}  // namespace vyrfx
