/*
 * Builds a small table of named setters and uses it to turn argv into values, then brings up the
 * context and plug-in that a run needs. Declaring an option appends an entry that holds a pointer
 * to the caller's variable; parsing looks entries up by name and runs their setters, and the usage
 * line is printed from the same table. Declarations therefore have to come before parsing.
 */
#include "tools/host-run/HostRun.h"

#include <cstdio>
#include <cstdlib>

namespace vyrrun {

void CommandLine::option(const char* name, const char* placeholder, long* value) {
  // The setter keeps the raw pointer, so the variable must still exist when parse runs. No end
  // pointer is passed: "12x" reads as 12 and text without digits as 0.
  entries_.push_back({name, placeholder, [value](const char* text) { *value = std::strtol(text, nullptr, 10); }});
}

void CommandLine::option(const char* name, const char* placeholder, uint64_t* value) {
  entries_.push_back({name, placeholder, [value](const char* text) { *value = std::strtoull(text, nullptr, 10); }});
}

void CommandLine::option(const char* name, const char* placeholder, double* value) {
  entries_.push_back({name, placeholder, [value](const char* text) { *value = std::strtod(text, nullptr); }});
}

void CommandLine::option(const char* name, const char* placeholder, std::string* value) {
  entries_.push_back({name, placeholder, [value](const char* text) { *value = text; }});
}

void CommandLine::flag(const char* name, bool* value) {
  entries_.push_back({name, "", [value](const char*) { *value = true; }});
}

bool CommandLine::parse(int argc, char** argv) const {
  for (int i = 1; i < argc; ++i) {
    const Entry* match = nullptr;
    for (const Entry& entry : entries_) {
      const bool takesValue = !entry.placeholder.empty();
      // An option in last place that lacks its value does not match and ends in the usage line.
      // The search runs on after a hit, so of two entries with one name the later declared wins.
      if (entry.name == argv[i] && (!takesValue || i + 1 < argc)) match = &entry;
    }
    if (match == nullptr) {
      std::fprintf(stderr, "%s\n", usage().c_str());
      return false;
    }
    // Stepping i past the value keeps it from being looked up as an option name, even when it
    // begins with "--".
    match->set(match->placeholder.empty() ? nullptr : argv[++i]);
  }
  return true;
}

std::string CommandLine::usage() const {
  std::string text = "usage: " + program_;
  for (const Entry& entry : entries_) {
    text += " [" + entry.name + (entry.placeholder.empty() ? "" : " " + entry.placeholder) + "]";
  }
  return text;
}

bool startHost(const std::string& pluginPath, const std::string& messagePrefix, HostRun* run) {
  std::string error;
  run->context = vyrhost::GlContext::create(&error);
  if (!run->context) {
    std::fprintf(stderr, "%sno OpenGL context: %s\n", messagePrefix.c_str(), error.c_str());
    return false;
  }
  // When loading fails, run still holds the context created above.
  run->plugin = vyrhost::Plugin::load(pluginPath, &error);
  if (!run->plugin) {
    std::fprintf(stderr, "%s%s\n", messagePrefix.c_str(), error.c_str());
    return false;
  }
  return true;
}

void HostFaults::count(const std::string& what) {
  if (what.find("glGetError") != std::string::npos)
    ++glErrors;
  else
    ++violations;
}

}  // namespace vyrrun
