// Which GL context is current on this thread, as an opaque key: shared GPU
// objects belong to one context and must never be used from another.
#pragma once

#include <cstdint>

namespace ffglqs {

// 0 when no context is current.
uintptr_t CurrentGlContextKey();

}  // namespace ffglqs
