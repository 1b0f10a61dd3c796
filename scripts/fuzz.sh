#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang into build/fuzz and runs each for FUZZ_SECONDS
# (default 120; CI gives each 20) from a scratch copy of its seeds. A crash fails the run;
# its input is kept under tests/regressions/<target>/, which the regressions test replays.
# fuzz.sh [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/fuzz
seconds=${FUZZ_SECONDS:-120}
jobs=${KRPRAX_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRPRAX_LINE_TABLES_ONLY=ON \
  -DKRPRAX_BUILD_FUZZERS=ON -DKRPRAX_BUILD_TESTS=OFF -DKRPRAX_BUILD_BENCHMARKS=OFF >/dev/null
if (($# > 0)); then
  targets=("$@")
else
  targets=()
  for source in "$here"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# libFuzzer runs on one core, so as many targets run at once as there are jobs.
fuzz() {
  local target=$1 corpus=$scratch/$1 artifacts=$scratch/$1-crashes/
  mkdir -p "$corpus" "$artifacts"
  [[ -d "$here/fuzz/corpus/$target" ]] && cp "$here/fuzz/corpus/$target"/* "$corpus"/
  "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" 2>"$scratch/$target.log" || touch "$scratch/$target.crashed"
}
echo "== ${targets[*]} for ${seconds}s each, $jobs at once"
running=0
for target in "${targets[@]}"; do
  if ((running == jobs)); then
    wait -n
    ((running--))
  fi
  fuzz "$target" &
  ((++running))
done
wait
failed=()
for target in "${targets[@]}"; do
  if [[ -e "$scratch/$target.crashed" ]]; then
    failed+=("$target")
    mkdir -p "$here/tests/regressions/$target"
    cp "$scratch/$target-crashes/"* "$here/tests/regressions/$target"/ 2>/dev/null || true
    tail -n 60 "$scratch/$target.log"
    echo "== $target crashed; input kept in tests/regressions/$target/"
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$scratch/$target.log" | sed "s/^/   $target /" || true
done
if ((${#failed[@]} > 0)); then
  echo "== crashed: ${failed[*]}"
  exit 1
fi
