// Keeping shared objects loaded for the life of the process (POSIX).
#pragma once

#include <functional>
#include <set>
#include <string>

namespace vyrhost {

// The paths of the shared objects the process has loaded now.
std::set<std::string> LoadedModules();

// Runs `load`; every shared object it loaded stays loaded until the process
// exits, whatever closes it later. Objects loaded before the call (a plug-in
// the host opened, say) can still be unloaded. Meant for single-threaded
// set-up: an object another thread loads meanwhile is kept too.
void KeepWhatLoadsResident(const std::function<void()>& load);

}  // namespace vyrhost
