// The benchmark's runner: children started into a counted pipe and timed,
// fastest and median runs, peak memory through the launcher, the machine line.
#include "bench/runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Starts programs with posix_spawn and turns each run into a time, a byte count or a memory
// figure. run does the timed work; fastest and peak_kib are built on it and so share its rule that
// a status above the limit throws. run_to_file goes its own way, with no pipe and no timing.
// Children run one at a time, and run reads into a static buffer, so it must not be called from
// two threads at once.
extern char** environ;

namespace bench {

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

// Standard input and error on /dev/null, the child started in `dir`.
void add_quiet_actions(posix_spawn_file_actions_t& actions, const fs::path& dir) {
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
}

// `argv` as posix_spawn takes it, ending with a null pointer.
std::vector<char*> spawn_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the caller's strings, so argv must outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

std::runtime_error cannot_run(const std::vector<std::string>& argv, int error) {
  return std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
}

// Waits for the child: its exit status, or 128 + the signal that ended it.
int wait_for(pid_t child) {
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void check_status(const std::vector<std::string>& argv, int code, int highest = 0) {
  // A child ended by a signal has a code above 128 (SIGKILL gives 137), so it fails under a small
  // limit such as 3.
  if (code < 0 || code > highest)
    throw std::runtime_error(argv[0] + " failed with status " + std::to_string(code));
}

}  // namespace

Run run(const std::vector<std::string>& argv, const fs::path& dir, int highest_status) {
  int pipe_fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 makes on
  // descriptor 1 stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // A larger pipe means fewer switches between writer and reader. The result is ignored, as a
  // refusal just leaves the default size.
  fcntl(pipe_fds[0], F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  add_quiet_actions(actions, dir);
  std::vector<char*> args = spawn_arguments(argv);

  static char sink[256 * 1024];
  Run result;
  double start = now();
  pid_t child;
  // posix_spawn does not search PATH, so argv[0] must be a path; the child changes directory
  // first, so a relative one is resolved in dir.
  int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, read would never report the end of the output.
  close(pipe_fds[1]);
  if (error != 0) {
    close(pipe_fds[0]);
    throw cannot_run(argv, error);
  }
  // Drains to the end before waiting: a child blocked on a full pipe would never exit.
  for (;;) {
    ssize_t got = read(pipe_fds[0], sink, sizeof sink);
    if (got > 0)
      result.bytes += static_cast<uint64_t>(got);
    else if (got == 0 || errno != EINTR)
      break;
  }
  int code = wait_for(child);
  // The time covers spawning, all output and the child's exit.
  result.seconds = now() - start;
  close(pipe_fds[0]);
  result.status = code;
  check_status(argv, code, highest_status);
  return result;
}

void run_to_file(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Made absolute so that the path does not depend on the child's change of directory.
  posix_spawn_file_actions_addopen(&actions, 1, fs::absolute(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  add_quiet_actions(actions, dir);
  std::vector<char*> args = spawn_arguments(argv);
  pid_t child;
  int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw cannot_run(argv, error);
  check_status(argv, wait_for(child));
}

std::vector<Run> fastest(const std::vector<Command>& commands, int reps) {
  std::vector<Run> best(commands.size());
  for (int r = 0; r < reps; ++r) {
    // Going round all the commands in each repetition spreads a slow spell of the machine over
    // them instead of charging it to one.
    for (size_t i = 0; i < commands.size(); ++i) {
      Run one = run(commands[i].argv, commands[i].dir);
      if (r == 0 || one.seconds < best[i].seconds) best[i] = one;
    }
  }
  return best;
}

long peak_kib(const std::vector<std::string>& argv, const fs::path& dir, int highest_status) {
  fs::path result = dir / ".peak";
  std::vector<std::string> probe{KESTREN_BENCH_LAUNCH, result.string()};
  probe.insert(probe.end(), argv.begin(), argv.end());
  // The launcher passes on the program's status and returns 127 when it fails itself, so run
  // throws here before a .peak left by an earlier call could be read.
  run(probe, dir, highest_status);
  long kib = 0;
  std::ifstream in(result);
  if (!(in >> kib)) throw std::runtime_error("the launcher left no figure");
  return kib;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value. An even count takes the upper of the two middle ones: index 100 of
  // 200.
  return values[values.size() / 2];
}

std::string mib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

bool present(const std::string& program) {
  if (fs::exists(program)) return true;
  std::printf("   not measured: no %s\n\n", program.c_str());
  return false;
}

std::string machine() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it. The first match is enough, and without one the
      // default text stays.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname names{};
  uname(&names);
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " + names.sysname + " " +
         names.release + " " + names.machine;
}

}  // namespace bench
