#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The host conformance kit: does a platform behave as the library relies on?
#   conformance.sh [PLATFORM_LIBRARY]    the kit against our platform, or against another build
#                                        of libkrprax_host.so put in its place; ends with
#                                        "conformance: N of N behaviours hold"
#   conformance.sh --seeded-faults [--quick]
#                                        the kit against each seeded fault; ends with
#                                        "seeded faults caught: K of K" (--quick: only the
#                                        behaviour each fault breaks)
# KRPRAX_BUILD_DIR (default build/test) is built first unless KRPRAX_CONFORMANCE_NO_BUILD=1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KRPRAX_BUILD_DIR:-$here/build/test}
faults=false
quick=false
library=
for argument in "$@"; do
  case $argument in
    --seeded-faults) faults=true ;;
    --quick) quick=true ;;
    -*) echo "conformance.sh: unknown option $argument" >&2; exit 2 ;;
    *) library=$argument ;;
  esac
done

if [[ ${KRPRAX_CONFORMANCE_NO_BUILD:-0} != 1 ]]; then
  [[ -f $build/build.ninja ]] || cmake -S "$here" -B "$build" -G Ninja >/dev/null
  targets=(krprax-host-conformance)
  $faults && targets+=(krprax-host-conformance-faults)
  cmake --build "$build" -j "${KRPRAX_JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/krprax-conformance.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export KRPRAX_LOG_LEVELS=

if ! $faults; then
  if [[ -n $library ]]; then
    # The kit finds the platform by its soname; the one given stands in the same place.
    ln -s "$(realpath "$library")" "$scratch/libkrprax_host.so.1"
    export LD_LIBRARY_PATH=$scratch${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  fi
  # Each behaviour runs in a process of its own under the kit's time limit; the kit names
  # every broken one, with its failure, and ends with the tally whatever the platform did.
  status=0
  "$build/bin/krprax-host-conformance" --gtest_brief=1 || status=$?
  exit $status
fi

# A seeded fault is caught when the behaviour it is seeded for does not hold (a failure, a
# time-out or a crash), and the kit still ends with its tally. The variants run a few at a
# time (a hanging one waits out the kit's time limit), and are reported in the table's order.
mapfile -t rows <"$build/conformance/seeded-faults.tsv"
at_once=${KRPRAX_JOBS:-$(nproc)}
$quick || at_once=$(((at_once + 3) / 4))
running=0
for row in "${rows[@]}"; do
  IFS=$'\t' read -r fault behaviour variant <<<"$row"
  filter='*'
  $quick && filter=$behaviour
  KRPRAX_CONFORMANCE_OUTCOMES=$scratch/$fault.outcomes "$variant" --gtest_filter="$filter" >"$scratch/$fault.log" 2>&1 &
  running=$((running + 1))
  if ((running >= at_once)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

caught=0
total=0
for row in "${rows[@]}"; do
  IFS=$'\t' read -r fault behaviour variant <<<"$row"
  total=$((total + 1))
  outcome=$(awk -F'\t' -v name="$behaviour" '$1 == name { print $2 }' "$scratch/$fault.outcomes" 2>/dev/null || true)
  if ! tail -n 1 "$scratch/$fault.log" | grep -qE '^conformance: [0-9]+ of [0-9]+ behaviours hold$'; then
    echo "seeded fault $fault: the kit printed no tally"
    tail -n 20 "$scratch/$fault.log" | sed 's/^/    /'
  elif [[ -n $outcome && $outcome != held && $outcome != skipped ]]; then
    caught=$((caught + 1))
    echo "seeded fault $fault: caught by $behaviour ($outcome)"
  else
    echo "seeded fault $fault: NOT caught by $behaviour (${outcome:-not run})"
    tail -n 20 "$scratch/$fault.log" | sed 's/^/    /'
  fi
done
echo "seeded faults caught: $caught of $total"
[[ $caught -eq $total ]]
