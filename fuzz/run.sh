#!/usr/bin/env bash
# Bounded fuzzing run: builds the libFuzzer targets with clang in their own
# build directory and runs each one for a fixed time, seeded with the sample
# modules and tables, the saved regressions and the field modules when they
# are present. Fails when it cannot fuzz (no clang with libFuzzer, a time
# that is not positive) or a target runs no input, and on any crash, hang,
# leak or sanitizer report; every input that made a target fail is copied
# to tests/fuzz_regressions/TARGET/ so that the replay tests keep running it.
#
# Environment:
#   FUZZ_SECONDS    time per target, in seconds (default 90)
#   FUZZ_TOTAL_SECONDS time for all the targets run, shared equally among
#                   them (instead of FUZZ_SECONDS), so that a new target
#                   takes its time from the others and the run stays as long
#   FUZZ_JOBS       parallel fuzzing processes per target (default 4)
#   FUZZ_MAX_LEN    largest input tried, in bytes (default 8192)
#   FUZZ_BUILD_DIR  build directory (default build-fuzz)
#   FUZZ_TARGETS    targets to run (default "fuzz_module fuzz_table fuzz_translate fuzz_source
#                   fuzz_device")
#   FUZZ_AS_LIMIT_KIB address-space limit for the replay of the module
#                   fuzzer's inputs through the plain tool (default 131072)
#   FUZZ_PLAIN_DIR  a build directory with the plain programs (no sanitizers)
#                   for those replays, instead of a Release build made here
#   FUZZ_CMAKE_ARGS more arguments for configuring the build, for example
#                   -DKESTREN_FIELD_MODULES=DIR to seed with other real modules
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-90}
jobs=${FUZZ_JOBS:-4}
max_len=${FUZZ_MAX_LEN:-8192}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=${FUZZ_TARGETS:-fuzz_module fuzz_table fuzz_translate fuzz_source fuzz_device}
if [ -n "${FUZZ_TOTAL_SECONDS:-}" ]; then
  count=$(wc -w <<<"$targets")
  if ! [ "$FUZZ_TOTAL_SECONDS" -ge "$count" ] 2>/dev/null; then
    echo "fuzz: FAILED: FUZZ_TOTAL_SECONDS=$FUZZ_TOTAL_SECONDS is not a second at least for each of the $count targets"
    exit 2
  fi
  seconds=$((FUZZ_TOTAL_SECONDS / count))
fi
case $build in /*) ;; *) build=$root/$build ;; esac
# A run that cannot fuzz fails: it has checked nothing.
if ! [ "$seconds" -gt 0 ] 2>/dev/null; then
  # libFuzzer reads a total time of 0 as no limit at all.
  echo "fuzz: FAILED: FUZZ_SECONDS=$seconds is not a positive number of seconds"
  exit 2
fi

# True when clang++ can link a libFuzzer target.
have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d) || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  local status=$?
  rm -rf "$probe"
  return $status
}

if ! have_libfuzzer; then
  if [ "$(id -u)" = 0 ] && [ -n "${CI:-}" ]; then
    echo "fuzz: clang with libFuzzer not found; installing it"
    { apt-get update -qq && apt-get install -y -qq clang libclang-rt-14-dev; } || true
  fi
fi
if ! have_libfuzzer; then
  echo "fuzz: FAILED: clang++ with libFuzzer is not available (install clang and libclang-rt-14-dev)"
  exit 1
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
echo "== fuzz: building in $build =="
# Line tables only for debug information: all that a sanitizer's or the
# fuzzer's stack trace needs, and much less for the compiler and the linker
# to write.
CC=clang CXX=clang++ cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" -DKESTREN_FUZZ=ON -DKESTREN_TESTS=OFF -DKESTREN_BENCH=OFF ${FUZZ_CMAKE_ARGS:-} >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1
# The folder of real modules is the build's KESTREN_FIELD_MODULES setting.
field_modules=$(sed -n 's/^KESTREN_FIELD_MODULES:PATH=//p' "$build/CMakeCache.txt")
# The device's real program files likewise: KESTREN_DEVICE_FILES.
device_files=$(sed -n 's/^KESTREN_DEVICE_FILES:PATH=//p' "$build/CMakeCache.txt")

failed=0
for target in $targets; do
  kind=${target#fuzz_}
  run_dir=$build/fuzz-run/$kind
  corpus=$run_dir/corpus
  artifacts=$run_dir/artifacts
  mkdir -p "$corpus" "$artifacts"
  rm -f "$run_dir"/fuzz-*.log
  seeds=("$build/fuzz/seeds/$kind")
  # kestren-src reads modules: it starts from the module seeds.
  [ "$kind" = source ] && seeds=("$build/fuzz/seeds/module")
  [ -d "$root/tests/fuzz_regressions/$kind" ] && seeds+=("$root/tests/fuzz_regressions/$kind")
  if [ "$kind" = module ] || [ "$kind" = source ]; then
    if [ -d "$field_modules" ]; then
      seeds+=("$field_modules")
    else
      echo "fuzz: field modules absent ($field_modules); seeding with the sample modules only"
    fi
  fi
  if [ "$kind" = device ]; then
    if [ -d "$device_files" ]; then
      seeds+=("$device_files")
    else
      echo "fuzz: real device files absent ($device_files); seeding with the kit's device files only"
    fi
  fi

  echo "== fuzz: $target for ${seconds}s x $jobs jobs, inputs up to $max_len bytes =="
  # Each job writes fuzz-N.log in the current directory.
  (cd "$run_dir" && "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -jobs="$jobs" -workers="$jobs" \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "${seeds[@]}" >/dev/null 2>&1)
  status=$?

  executed=$(cat "$run_dir"/fuzz-*.log 2>/dev/null | awk '/^stat::number_of_executed_units:/ {n += $2} END {print n + 0}')
  coverage=$(cat "$run_dir"/fuzz-*.log 2>/dev/null | awk '{for (i = 1; i < NF; ++i) if ($i == "cov:" && $(i+1) > c) c = $(i+1)} END {print c + 0}')
  echo "fuzz: $target: $executed executions, coverage $coverage, corpus $(find "$corpus" -type f | wc -l) inputs, status $status"
  if [ "$executed" -eq 0 ]; then
    echo "fuzz: FAILED: $target ran no input"
    failed=1
  fi

  found=0
  mkdir -p "$root/tests/fuzz_regressions/$kind"
  for artifact in "$artifacts"/*; do
    [ -f "$artifact" ] || continue
    found=1
    name=$(basename "$artifact")
    cp -n "$artifact" "$root/tests/fuzz_regressions/$kind/$name"
    echo "fuzz: FINDING: $target: $name (saved as tests/fuzz_regressions/$kind/$name)"
  done
  rmdir "$root/tests/fuzz_regressions/$kind" 2>/dev/null || true
  if [ "$status" != 0 ] || [ "$found" = 1 ]; then
    failed=1
    for log in "$run_dir"/fuzz-*.log; do
      [ -f "$log" ] || continue
      if grep -qE '^==[0-9]+==|^SUMMARY|runtime error|ERROR: libFuzzer|Timeout|out-of-memory' "$log"; then
        echo "---- $log"
        grep -E -A30 '^==[0-9]+==ERROR|runtime error|ERROR: libFuzzer|ALARM|out-of-memory' "$log" | head -60
      fi
    done
  fi
done

# The folder of a plain build (no sanitizers) holding program $1: the one
# FUZZ_PLAIN_DIR names, or $build-plain, a Release build made here.
plain_build() {
  if [ -n "${FUZZ_PLAIN_DIR:-}" ]; then
    if [ ! -x "$FUZZ_PLAIN_DIR/$1" ]; then
      echo "fuzz: FAILED: FUZZ_PLAIN_DIR=$FUZZ_PLAIN_DIR has no program $1" >&2
      return 1
    fi
    (cd "$FUZZ_PLAIN_DIR" && pwd)
    return 0
  fi
  cmake -S . -B "$build-plain" -DCMAKE_BUILD_TYPE=Release -DKESTREN_TESTS=OFF >/dev/null || return 1
  cmake --build "$build-plain" -j "$(nproc)" --target "$1" >/dev/null || return 1
  echo "$build-plain"
}

# The inputs a fuzzer kept, run through the plain program (the sanitizers
# cannot run under an address-space limit) under a limit of KIB KiB:
#   limited_replay KIND PROGRAM WHAT KIB LAST [LINES [ARGUMENT...]]
# runs PROGRAM [ARGUMENT...] INPUT on each input in fuzz-run/KIND/corpus, in
# a scratch folder with the opcode table (the listing reads it from the
# current folder). Every run must end with a status from 0 to LAST and, where
# LINES is not empty, with LINES lines on standard error at most; WHAT names
# the inputs in the summary.
limited_replay() {
  local kind=$1 program=$2 what=$3 kib=$4 last=$5 most_lines=${6:-}
  shift 5
  [ $# -gt 0 ] && shift
  local plain
  plain=$(plain_build "$program") || return 1
  local scratch input status lines bad=0 count=0
  scratch=$(mktemp -d) || return 1
  cp OPLCMD.TAB "$scratch/"
  while IFS= read -r input; do
    count=$((count + 1))
    (cd "$scratch" && ulimit -v "$kib" && exec "$plain/$program" "$@" "$input" >/dev/null 2>"$scratch/err")
    status=$?
    lines=$(wc -l <"$scratch/err")
    if [ -z "$most_lines" ]; then
      if [ "$status" -gt "$last" ]; then
        bad=$((bad + 1))
        echo "fuzz: FINDING under a ${kib} KiB address-space limit: $input: status $status"
      fi
    elif [ "$status" -gt "$last" ] || [ "$lines" -gt "$most_lines" ]; then
      bad=$((bad + 1))
      echo "fuzz: FINDING under a ${kib} KiB address-space limit: $input: status $status, stderr:"
      head -3 "$scratch/err"
    fi
  done < <(find "$build/fuzz-run/$kind/corpus" -type f 2>/dev/null | sort | head -n "${FUZZ_AS_INPUTS:-3000}")
  rm -rf "$scratch"
  echo "fuzz: $count $what inputs replayed under a ${kib} KiB address-space limit, $bad findings"
  [ "$bad" = 0 ]
}

# True when the run fuzzes TARGET.
fuzzed() {
  case " $targets " in *" $1 "*) return 0 ;; esac
  return 1
}

# The listing: status 0 or 1, and one line after the banner at most.
if fuzzed fuzz_module; then
  limited_replay module kestren module "${FUZZ_AS_LIMIT_KIB:-131072}" 1 2 || failed=1
fi
# kestren-tran under 64 MiB: status 0 or 1.
if fuzzed fuzz_translate; then
  limited_replay translate kestren-tran translator "${FUZZ_TRANSLATE_AS_LIMIT_KIB:-65536}" 1 "" -o out.opo || failed=1
fi
# kestren-src under 16 MiB, on the module inputs its fuzzer kept: status 0 to
# 3 (3: another translator's module, such as the seeds from the field modules).
if fuzzed fuzz_source; then
  limited_replay source kestren-src kestren-src "${FUZZ_SOURCE_AS_LIMIT_KIB:-16384}" 3 || failed=1
fi
# kestren-text under 64 MiB, on the inputs of the device-file fuzzer: status
# 0 or 1, one line on standard error at most.
if fuzzed fuzz_device; then
  limited_replay device kestren-text kestren-text "${FUZZ_DEVICE_AS_LIMIT_KIB:-65536}" 1 1 || failed=1
fi

if [ "$failed" != 0 ]; then
  echo "fuzz: FAILED"
  exit 1
fi
echo "fuzz: passed"
