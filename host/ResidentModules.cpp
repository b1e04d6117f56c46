#include "host/ResidentModules.h"

#include <dlfcn.h>
#include <link.h>

namespace vyrhost {

std::set<std::string> LoadedModules() {
  std::set<std::string> paths;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        // The executable and the vDSO have no path here.
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::set<std::string>*>(found)->insert(info->dlpi_name);
        return 0;
      },
      &paths);
  return paths;
}

void KeepWhatLoadsResident(const std::function<void()>& load) {
  const std::set<std::string> before = LoadedModules();
  load();
  for (const std::string& path : LoadedModules()) {
    if (before.count(path) != 0) continue;
    // Opening a loaded object again with RTLD_NODELETE marks it as never to
    // be unloaded; this handle goes at once and the mark stays.
    if (void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
      dlclose(handle);
  }
}

}  // namespace vyrhost
