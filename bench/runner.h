// The benchmark's runner: children started into a counted pipe and timed,
// fastest and median runs, peak memory through the launcher, the machine line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// Seconds on the monotonic clock.
double now();

struct Run {
  double seconds = 0;
  uint64_t bytes = 0;  // written to standard output
  int status = 0;
};

// A program and its arguments, and the directory to run it in.
struct Command {
  std::vector<std::string> argv;
  fs::path dir;
};

// Runs `argv` in `dir` with standard output into a pipe that is drained and
// counted here, standard error and input on /dev/null. A child that fails
// (a status above `highest_status`) ends the benchmark.
Run run(const std::vector<std::string>& argv, const fs::path& dir, int highest_status = 0);

// As run, with standard output into the file `out` (not counted).
void run_to_file(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& out);

// Runs each command `reps` times, interleaved, and keeps the fastest run of
// each (the output size does not vary between runs).
std::vector<Run> fastest(const std::vector<Command>& commands, int reps);

// Peak resident memory of one run in KiB, measured through the launcher: a
// child's figure starts from that of the process it was forked from, and the
// launcher is small where this process, with the modules it generated, is not.
long peak_kib(const std::vector<std::string>& argv, const fs::path& dir, int highest_status = 0);

double median(std::vector<double> values);

// "12.3 MiB".
std::string mib(double bytes);

const char* verdict(bool met);

// True when `program` exists; otherwise prints the measure's "not measured"
// line, naming it.
bool present(const std::string& program);

// Processor model, core count and kernel, for the heading.
std::string machine();

}  // namespace bench
