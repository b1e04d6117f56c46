#include "blob/BlobFX.h"

namespace vyrfx {

BlobFX::BlobFX() = default;
BlobFX::~BlobFX() = default;

}  // namespace vyrfx
