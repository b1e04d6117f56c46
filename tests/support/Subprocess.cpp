/*
 * Starts programs as child processes, gathers their output and turns the wait status into a
 * result. The plain path forks with a pipe, reads until the writers have closed it, then reaps the
 * child; the timed variant polls the same pipe against a deadline, and the terminal variant swaps
 * the pipe for a pty. Scratch folders are handled separately at the end.
 */
#include "tests/support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace vyrtest {
namespace {

namespace fs = std::filesystem;

// The pointers refer into the strings of `args`, which must stay alive and unchanged until execv;
// the closing null ends the list.
std::vector<char*> ArgvFor(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> line = {program};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

}  // namespace

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args, int* readEnd) {
  // Built before the fork, so that the child allocates nothing between fork and exec.
  std::vector<std::string> line = CommandLine(program, args);
  std::vector<char*> argv = ArgvFor(line);
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A program that reads its input meets the end of file at once instead of waiting on the
    // tests' own input.
    const int empty = ::open("/dev/null", O_RDONLY);
    if (empty >= 0) ::dup2(empty, STDIN_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  *readEnd = fds[0];
  return pid;
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n = 0;
  // An interrupted read is retried; 0 or another error ends the loop, and what arrived so far is
  // returned.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Call it after draining the output: a child blocked on a full pipe would never exit, and waitpid
// would wait with it.
RunResult FinishRun(pid_t pid, std::string output) {
  RunResult r;
  r.output = std::move(output);
  int status = 0;
  // If the wait fails, the defaults stay: not exited, code -1, signal 0. A failed exec shows up as
  // a normal exit with code 127.
  if (::waitpid(pid, &status, 0) != pid) return r;
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  int fd = -1;
  const pid_t pid = StartProgram(program, args, &fd);
  if (pid < 0) return {};
  std::string output = ReadAll(fd);
  return FinishRun(pid, std::move(output));
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, int limitSeconds) {
  int fd = -1;
  const pid_t pid = StartProgram(program, args, &fd);
  if (pid < 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  std::string output;
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    // Recomputed on each pass, so a program that keeps printing cannot extend its limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // When the poll runs out, the next pass finds no time left and kills the child.
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // A killed child is reaped here as well, and its signal reads SIGKILL.
  RunResult r = FinishRun(pid, std::move(output));
  r.timedOut = timedOut;
  return r;
}

RunResult RunProgramOnTerminal(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> line = CommandLine(program, args);
  std::vector<char*> argv = ArgvFor(line);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return {};
  // A pty reports EIO once the child side has closed: the end of output.
  std::string output = ReadAll(master);
  return FinishRun(pid, std::move(output));
}

TempFolder::TempFolder(const std::string& name) {
  // The process id keeps parallel test runs apart; within one process, two live folders need
  // different names, as the second would wipe the first.
  path_ = fs::temp_directory_path() / ("vyr_test_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error_code overload reports failure without throwing, which would end the process from a
  // destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace vyrtest
