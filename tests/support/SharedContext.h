// One off-screen GL context per test executable: made by the first test suite
// that asks for it and kept for every later one, so an executable pays for
// one context however many suites it holds. It is released at the end of the
// run, before the process exits, together with whatever was handed to
// ReleaseAtEnd (in the reverse order).
#pragma once

#include <functional>
#include <string>

#include "host/VyrHost.h"

namespace vyrtest {

// The executable's context, made current; null with `error` when there is none.
vyrhost::GlContext* SharedContext(std::string* error);

// Runs `release` at the end of the run with the shared context current.
void ReleaseAtEnd(std::function<void()> release);

}  // namespace vyrtest
