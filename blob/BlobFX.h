// The blob layer between the framework and the effect: it reads a field back,
// finds and tracks bright, moving or person-shaped regions, and hands them to
// the effect program.
#pragma once

#include <cstdint>

#include "fx/FXBase.h"

namespace vyrfx {

class BlobFX : public FXBase {
 public:
  BlobFX();
  ~BlobFX() override;

 protected:
  int32_t nextId = 1;  // id of the next new track; never reset
};

}  // namespace vyrfx
