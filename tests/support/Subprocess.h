// Running a built program as a subprocess, and scratch folders for its files:
// the helpers of the tests that run vyr-render.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vyrtest {

struct RunResult {
  bool exited = false;  // false: killed by a signal (a crash)
  int code = -1;
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // killed after the time limit (a hang)
  std::string output;  // stdout and stderr together
};

// Runs `program` with `args`, standard input empty, and collects its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// The same, killed (SIGKILL) when it runs longer than `limitSeconds`.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, int limitSeconds);

// The same, with standard input, output and error on a terminal.
RunResult RunProgramOnTerminal(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with stdout and stderr on a pipe; returns its pid (negative
// on failure) and the pipe's read end in `readEnd`. FinishRun(pid,
// ReadAll(readEnd)) waits for it.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, int* readEnd);
// Reads `fd` to its end and closes it.
std::string ReadAll(int fd);
RunResult FinishRun(pid_t pid, std::string output);

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace vyrtest
