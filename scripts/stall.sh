#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The full-size stall: 8 threads x 1,000,000 function-usage notices during a 30 s network
# stall; prints the queue's figures and the peak heap growth. stall.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/stall}
if [[ ! -x "$build/bin/stall_tests" ]]; then
  "$here/scripts/build.sh" "$build" -DKRPRAX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRPRAX_BUILD_BENCHMARKS=OFF
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
KRPRAX_STALL_NOTICES_PER_THREAD=${KRPRAX_STALL_NOTICES_PER_THREAD:-1000000} \
KRPRAX_STALL_SECONDS=${KRPRAX_STALL_SECONDS:-30} \
KRPRAX_STALL_REPORT=$report \
  "$build/bin/stall_tests" --gtest_filter='Stall.*'
cat "$report"
