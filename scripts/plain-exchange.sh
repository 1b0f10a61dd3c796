#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The stand-in platform built on its plain exchange (-DKRPRAX_PLAIN_EXCHANGE=ON) into
# build/plain-exchange: the conformance kit and the end-to-end tests (sessions from prax-host
# and the loaded library arriving at the collector) run on it; the rest of the suite does not
# depend on the exchange's inner working and runs once, in the default build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/plain-exchange
programs=(krprax-host-conformance prax_host_tests service_tests faults_tests)

"$here/scripts/install-deps.sh"
echo "== building into $build"
# At -O1: these tests check behaviour, not speed, and GCC takes a quarter less time so.
cmake -S "$here" -B "$build" -G Ninja -DKRPRAX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" -DKRPRAX_LINE_TABLES_ONLY=ON -DKRPRAX_PLAIN_EXCHANGE=ON -DKRPRAX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${KRPRAX_JOBS:-$(nproc)}" --target "${programs[@]}"
echo "== running the kit and the end-to-end tests on the plain exchange"
export KRPRAX_LOG_LEVELS=
for program in "${programs[@]}"; do
  "$build/bin/$program" --gtest_brief=1
done
