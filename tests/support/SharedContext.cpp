/*
 * Creates the GL context on first request, hands the same one to later callers, and tears it down
 * through a global test environment once the tests have run. The state sits in one heap object
 * that both sides reach.
 */
#include "tests/support/SharedContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vyrtest {
namespace {

struct Shared {
  // Set before the one attempt, so a failed creation is not repeated and later callers get the
  // stored error.
  bool tried = false;
  std::unique_ptr<vyrhost::GlContext> context;
  std::string error;
  std::vector<std::function<void()>> releases;
};

// Never deleted: static destructors run after the GL libraries' own exit
// handlers, too late to destroy a context.
Shared& TheShared() {
  static Shared* const shared = new Shared;
  return *shared;
}

class ReleaseContext : public ::testing::Environment {
 public:
  void TearDown() override {
    Shared& shared = TheShared();
    // The release callbacks may make GL calls, so they run before the context is reset.
    if (shared.context) shared.context->makeCurrent();
    for (auto release = shared.releases.rbegin(); release != shared.releases.rend(); ++release)
      (*release)();
    shared.releases.clear();
    shared.context.reset();
  }
};

[[maybe_unused]] ::testing::Environment* const kReleaseContext =
    ::testing::AddGlobalTestEnvironment(new ReleaseContext);

}  // namespace

vyrhost::GlContext* SharedContext(std::string* error) {
  Shared& shared = TheShared();
  if (!shared.tried) {
    shared.tried = true;
    shared.context = vyrhost::GlContext::create(&shared.error);
  }
  if (!shared.context) {
    if (error != nullptr) *error = shared.error;
    return nullptr;
  }
  shared.context->makeCurrent();
  return shared.context.get();
}

void ReleaseAtEnd(std::function<void()> release) {
  TheShared().releases.push_back(std::move(release));
}

}  // namespace vyrtest
