// What the programs that drive the plug-in by hand through the test host
// share (the soak run and the fuzzer of the host interface): a command line
// of "--name VALUE" options and switches with its usage line, the start-up of
// a context and the plug-in, and the count of what the host's state check
// reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/VyrHost.h"

namespace vyrrun {

// Options as the programs take them: "--name VALUE" read with strtol,
// strtoull or strtod, "--name" alone for a switch. Anything else, or an
// option without its value, is refused with the usage line, which lists the
// options in the order they were declared.
class CommandLine {
 public:
  explicit CommandLine(std::string program) : program_(std::move(program)) {}
  void option(const char* name, const char* placeholder, long* value);
  void option(const char* name, const char* placeholder, uint64_t* value);
  void option(const char* name, const char* placeholder, double* value);
  void option(const char* name, const char* placeholder, std::string* value);
  void flag(const char* name, bool* value);

  // False, with the usage line on standard error, for an argument it does
  // not know; the values read so far are then set already.
  bool parse(int argc, char** argv) const;
  // "usage: vyr-soak [--frames N] [--plugin PATH]"
  std::string usage() const;

 private:
  struct Entry {
    std::string name;
    std::string placeholder;  // empty for a switch
    std::function<void(const char*)> set;
  };
  std::string program_;
  std::vector<Entry> entries_;
};

// The exit status of a command line that was refused.
constexpr int kUsageStatus = 2;

// A current context and the plug-in file loaded in it. The plug-in goes
// before the context.
struct HostRun {
  std::unique_ptr<vyrhost::GlContext> context;
  std::unique_ptr<vyrhost::Plugin> plugin;
};

// False, with the reason on standard error after `messagePrefix`, when there
// is no context or the plug-in does not load.
bool startHost(const std::string& pluginPath, const std::string& messagePrefix, HostRun* run);

// What the host's state check found, from the messages its violation sink
// receives: GL errors left in the context apart from other changes to the
// host's state.
struct HostFaults {
  long glErrors = 0;
  long violations = 0;
  void count(const std::string& what);
};

}  // namespace vyrrun
