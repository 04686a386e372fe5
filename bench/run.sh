#!/usr/bin/env bash
# Builds kestren and the benchmark in Release mode (in build-bench/, or the
# directory given as the first argument) and runs the benchmark: every
# measure, or those named after the directory (see bench/main.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-bench}
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKESTREN_BENCH=ON >/dev/null
cmake --build "$dir" --target kestren kestren_bench -j "$(nproc)" >/dev/null
# The programs of measures 6, 7 and 10, where the build has them.
for program in kestren-src kestren-tran kestren-text; do
  cmake --build "$dir" --target "$program" -j "$(nproc)" >/dev/null 2>&1 || true
done
exec "$dir/bench/kestren_bench" "$dir/kestren" OPLCMD.TAB "$(command -v xxd || echo /usr/bin/xxd)" "${@:2}"
