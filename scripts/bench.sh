#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Release into build/bench, runs every benchmark (JSON) and prints one table: our
# figure, the peer's, their ratio, the target and whether it is met; then what one event
# costs the host thread on each of the stand-in's two exchanges, beside the floor.
# With --brief each program runs once at its smallest (KRPRAX_BENCH_SMOKE, as the test
# suite's smoke runs), about a minute after the builds: the same table, every row in it, to
# see that it is whole; its figures are no measurement, and the table says so.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/bench
brief=0
case "${1:-}" in
  --brief) brief=1 ;;
  "") ;;
  *)
    echo "usage: $0 [--brief]" >&2
    exit 2
    ;;
esac

"$here/scripts/install-deps.sh"
echo "== building into $build" >&2
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKRPRAX_BUILD_TESTS=OFF >&2

# The same intake on the stand-in's plain exchange, for the table of what an event costs the
# host thread on each exchange.
plain=$here/build/bench-plain-exchange
echo "== building into $plain" >&2
cmake -S "$here" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKRPRAX_BUILD_TESTS=OFF -DKRPRAX_PLAIN_EXCHANGE=ON >/dev/null
cmake --build "$plain" -j "${KRPRAX_JOBS:-$(nproc)}" --target intake_bench >&2

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
echo "== running the benchmarks" >&2
if ((brief)); then
  export KRPRAX_BENCH_SMOKE=1
  once=(--benchmark_format=json --benchmark_min_time=0.01)
  "$build/bin/intake_bench" "${once[@]}" >"$results/intake1.json"
  "$plain/bin/intake_bench" "${once[@]}" --benchmark_filter='^intake/ours/(back_to_back|sparse)' \
    >"$results/plain-intake1.json"
  for program in lifecycle matcher posting; do
    "$build/bin/${program}_bench" "${once[@]}" >"$results/$program.json"
  done
  "$build/bin/collector_ingest_bench" "${once[@]}" >"$results/ingest.json"
  echo "brief run (--brief): each program once at its smallest sizes; every row is here, but no figure" \
    "nor its met column is a measurement to quote: run scripts/bench.sh without --brief for those"
else
  # Where the scheduler places the host threads and the worker moves the intake figures by a
  # factor of two or three: three processes, the median of each figure.
  for run in 1 2 3; do
    "$build/bin/intake_bench" --benchmark_format=json >"$results/intake$run.json"
    "$plain/bin/intake_bench" --benchmark_format=json --benchmark_filter='^intake/ours/(back_to_back|sparse)' \
      >"$results/plain-intake$run.json"
  done
  "$build/bin/lifecycle_bench" --benchmark_format=json >"$results/lifecycle.json"
  "$build/bin/matcher_bench" --benchmark_format=json --benchmark_min_time=0.2 >"$results/matcher.json"
  # The network is noisy: six repetitions of each, interleaved so that a slow minute of the
  # machine falls on both, and their median.
  "$build/bin/posting_bench" --benchmark_format=json --benchmark_min_time=0.5 --benchmark_repetitions=6 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true >"$results/posting.json"
  # A stored record's cost moves with the disk and the machine's load; the ratio of batched to
  # one record a transaction holds when both meet the same minute: five interleaved
  # repetitions, their medians.
  "$build/bin/collector_ingest_bench" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true >"$results/ingest.json"
fi
python3 "$here/scripts/benchTable.py" "$results"/intake?.json "$results/lifecycle.json" "$results/matcher.json" \
  "$results/posting.json" "$results/ingest.json" "$results"/plain-intake?.json
