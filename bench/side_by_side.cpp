// Measure 11: the four figures of one run side by side, on one program
// written alike in OPL, Lua and C (../shared/bench/same-program.py):
//   a. kestren-tran's time on the 640-procedure program against luac5.4 and
//      tcc -c on the same program in their languages;
//   b. kestren-src's time (the source rebuilt and checked) against the
//      listing's, both to the counted pipe, on modules of that program at
//      sizes up to 4 MB;
//   c. kestren-src's peak memory per module byte on the same modules;
//   d. start-up of kestren-src and kestren-tran on the smallest input
//      against a static program that does nothing.
// The benchmark installs nothing: a reference program that is absent is
// reported as skipped.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "bench/measures.h"
#include "bench/runner.h"

namespace bench {
namespace {

// The program of that name on PATH, or empty.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// The OPL program with each procedure's statements joined `per_line` to a
// line with " : " (PROC, LOCAL and ENDP lines kept), so that a module of 4 MB
// stays within the 65536 lines a procedure table can record.
std::string joined(const std::string& text, size_t per_line) {
  std::string out, group;
  size_t in_group = 0;
  auto flush = [&] {
    if (in_group != 0) out += "\t" + group + "\n";
    group.clear();
    in_group = 0;
  };
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::string bare = line.substr(std::min(line.size(), line.find_first_not_of('\t')));
    if (bare.empty() || bare.rfind("PROC ", 0) == 0 || bare.rfind("LOCAL", 0) == 0 || bare == "ENDP") {
      flush();
      out += line + "\n";
      continue;
    }
    group += (in_group == 0 ? "" : " : ") + bare;
    if (++in_group == per_line) flush();
  }
  flush();
  return out;
}

struct Times {
  double fastest = 0, median = 0;
};

// `reps` interleaved runs of each command: the fastest and the median of each.
std::vector<Times> interleaved(const std::vector<std::vector<std::string>>& commands, const fs::path& dir,
                               int reps, int highest_status = 0) {
  std::vector<std::vector<double>> times(commands.size());
  for (const auto& c : commands) run(c, dir, highest_status);  // warm-up
  for (int r = 0; r < reps; ++r)
    for (size_t i = 0; i < commands.size(); ++i)
      times[i].push_back(run(commands[i], dir, highest_status).seconds);
  std::vector<Times> result;
  for (const auto& t : times) result.push_back({*std::min_element(t.begin(), t.end()), median(t)});
  return result;
}

void translation(const Bench& b, const fs::path& script) {
  std::printf("   a. translation of the 640-procedure program (fastest and median of 9 interleaved runs)\n");
  run({"/usr/bin/env", "python3", script.string(), "640", "prog"}, b.dir);
  std::vector<std::vector<std::string>> commands{{b.kestren_tran, "-o", "prog.opo", "prog.opl"}};
  std::vector<std::string> names{"kestren-tran"};
  std::string luac = on_path("luac5.4"), tcc = on_path("tcc");
  if (!luac.empty()) {
    commands.push_back({luac, "-o", "prog.luac", "prog.lua"});
    names.push_back("luac5.4");
  }
  if (!tcc.empty()) {
    commands.push_back({tcc, "-c", "-o", "prog.o", "prog.c"});
    names.push_back("tcc -c");
  }
  std::vector<Times> t = interleaved(commands, b.dir, 9);
  for (size_t i = 0; i < t.size(); ++i) {
    std::printf("      %-13s %8.1f ms fastest, %8.1f ms median", names[i].c_str(), t[i].fastest * 1e3,
                t[i].median * 1e3);
    if (i != 0) std::printf("   kestren-tran / %s: %.2f", names[i].c_str(), t[0].fastest / t[i].fastest);
    std::printf("\n");
  }
  if (luac.empty()) std::printf("      luac5.4: skipped: no luac5.4\n");
  if (tcc.empty()) std::printf("      tcc -c: skipped: no tcc\n");
  if (!luac.empty())
    std::printf("      target kestren-tran <= luac5.4: %s\n", verdict(t[0].fastest <= t[1].fastest));
}

struct Sized {
  std::string file;
  uintmax_t bytes = 0;
};

// The module of the 640-procedure program as it is written, then modules of
// the same program's kind at about 1, 2 and 4 MB (statements joined).
std::vector<Sized> sized_modules(const Bench& b, const fs::path& script) {
  std::vector<Sized> modules{{"prog.opo", fs::file_size(b.dir / "prog.opo")}};
  for (unsigned procedures : {1075u, 2150u, 4250u}) {
    std::string base = "prog" + std::to_string(procedures);
    run({"/usr/bin/env", "python3", script.string(), std::to_string(procedures), base}, b.dir);
    write_file(b.dir / (base + ".opl"), joined(read_file(b.dir / (base + ".opl")), 16));
    run({b.kestren_tran, "-o", base + ".opo", base + ".opl"}, b.dir);
    modules.push_back({base + ".opo", fs::file_size(b.dir / (base + ".opo"))});
  }
  return modules;
}

void rebuilding(const Bench& b, const std::vector<Sized>& modules) {
  std::printf(
      "   b. kestren-src (rebuild and check) against the listing, both to the counted pipe\n"
      "      (fastest of 5 interleaved runs); c. kestren-src's peak memory\n");
  std::printf("      %9s %11s %13s %7s %10s %14s\n", "module", "listing", "kestren-src", "ratio", "peak",
              "(peak-4MiB)/B");
  double worst_ratio = 0, worst_memory = 0;
  for (const Sized& m : modules) {
    std::vector<Times> t = interleaved({{b.kestren, m.file}, {b.kestren_src, m.file}}, b.dir, 5, 3);
    double peak = static_cast<double>(peak_kib({b.kestren_src, m.file}, b.dir, 3)) * 1024;
    double ratio = t[1].fastest / t[0].fastest;
    double per_byte = (peak - 4.0 * 1024 * 1024) / static_cast<double>(m.bytes);
    worst_ratio = std::max(worst_ratio, ratio);
    worst_memory = std::max(worst_memory, per_byte);
    std::printf("      %7.2f MB %8.1f ms %10.1f ms %7.2f %10s %14.2f\n", static_cast<double>(m.bytes) / 1e6,
                t[0].fastest * 1e3, t[1].fastest * 1e3, ratio, mib(peak).c_str(), per_byte);
  }
  std::printf("      target kestren-src <= 3 x the listing at every size: %s (worst %.2f)\n",
              verdict(worst_ratio <= 3), worst_ratio);
  std::printf("      target peak < 4 bytes a module byte + 4 MiB: %s (worst %.2f)\n",
              verdict(worst_memory < 4), worst_memory);
}

void start_up(const Bench& b) {
  std::printf(
      "   d. start-up on the smallest input (a module of one empty procedure), medians of 200\n"
      "      interleaved runs, against a static program that does nothing\n");
  write_file(b.dir / "empty-proc.opl", "PROC main:\nENDP\n");
  run({b.kestren_tran, "-o", "empty-proc.opo", "empty-proc.opl"}, b.dir);
  std::vector<Times> t = interleaved({{b.empty},
                                      {b.kestren_src, "empty-proc.opo"},
                                      {b.kestren_tran, "-o", "empty-out.opo", "empty-proc.opl"}},
                                     b.dir, 200);
  const char* names[] = {"empty", "kestren-src", "kestren-tran"};
  bool met = true;
  for (size_t i = 0; i < t.size(); ++i) {
    std::printf("      %-13s %7.0f us median, %7.0f us fastest", names[i], t[i].median * 1e6,
                t[i].fastest * 1e6);
    if (i != 0) {
      double ratio = t[i].median / t[0].median;
      met = met && ratio <= 1.3;
      std::printf("   / empty: %.2f median, %.2f fastest", ratio, t[i].fastest / t[0].fastest);
    }
    std::printf("\n");
  }
  std::printf("      target both <= 1.3 x the empty program (medians): %s\n", verdict(met));
}

}  // namespace

void side_by_side(Bench& b) {
  std::printf(
      "11. One program in OPL, Lua and C: translation, rebuilding, memory and start-up side by side\n");
  const fs::path script = fs::path(KESTREN_SHARED_BENCH) / "same-program.py";
  if (!fs::exists(b.kestren_src) || !fs::exists(b.kestren_tran)) {
    std::printf("   not measured: kestren-src and kestren-tran are needed beside %s\n\n", b.kestren.c_str());
    return;
  }
  if (!fs::exists(script)) {
    std::printf("   a.-c. skipped: no %s\n", script.string().c_str());
  } else if (on_path("python3").empty()) {
    std::printf("   a.-c. skipped: no python3 for %s\n", script.string().c_str());
  } else {
    try {
      translation(b, script);
      rebuilding(b, sized_modules(b, script));
    } catch (const std::exception& e) {
      std::printf("   not measured: %s\n", e.what());
    }
  }
  try {
    start_up(b);
  } catch (const std::exception& e) {
    std::printf("   d. not measured: %s\n", e.what());
  }
  std::printf("\n");
}

}  // namespace bench
