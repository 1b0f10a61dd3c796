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
  status=0
  "$build/bin/krprax-host-conformance" --gtest_brief=1 >"$scratch/kit.log" 2>&1 || status=$?
  grep -v '^conformance: ' "$scratch/kit.log" | grep -E '^(behaviour broken|\[  FAILED|.*Failure$)' || true
  tail -n 1 "$scratch/kit.log"
  exit $status
fi

# The kit's test name as the kit prints a broken behaviour: "Suite.NameInCamelCase8" ->
# "suite: name in camel case 8".
in_words() {
  sed -E 's/([A-Z])([A-Z][a-z])/\1 \2/g; s/([a-z0-9])([A-Z])/\1 \2/g; s/([a-zA-Z])([0-9])/\1 \2/g; s/\./: /' <<<"$1" | tr 'A-Z' 'a-z'
}

caught=0
total=0
while IFS=$'\t' read -r fault behaviour variant; do
  total=$((total + 1))
  filter='*'
  $quick && filter=$behaviour
  "$variant" --gtest_filter="$filter" >"$scratch/$fault.log" 2>&1 || true
  if grep -qxF "[  FAILED  ] $behaviour" <(sed -E 's/ \([0-9]+ ms\)$//' "$scratch/$fault.log"); then
    caught=$((caught + 1))
    echo "seeded fault $fault: caught by \"$(in_words "$behaviour")\""
  else
    echo "seeded fault $fault: NOT caught by $behaviour"
    tail -n 20 "$scratch/$fault.log" | sed 's/^/    /'
  fi
done <"$build/conformance/seeded-faults.tsv"
echo "seeded faults caught: $caught of $total"
[[ $caught -eq $total ]]
