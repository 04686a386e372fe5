// Memory probe for the benchmark: runs a program and writes its peak resident
// memory in KiB (wait4 ru_maxrss) to a file.
//
// Usage: kestren_bench_launch RESULT PROGRAM [ARGUMENT...]
//
// A child's ru_maxrss starts from the memory of the process it was forked
// from, so the benchmark, with its tables and buffers, starts its memory
// figures through this small process instead. It uses the C library only.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RESULT PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  pid_t child;
  if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 127;
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  FILE* result = fopen(argv[1], "w");
  if (result == nullptr) return 127;
  fprintf(result, "%ld\n", usage.ru_maxrss);
  if (fclose(result) != 0) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
