#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the whole test suite: test.sh [--sanitize address|thread]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sanitize=
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=${2:?--sanitize takes address or thread}
fi
build=$here/build/test${sanitize:+-$sanitize}

"$here/scripts/install-deps.sh"
# Line tables are all the debug information that stack traces and sanitizer reports need.
# Configured for /usr as a Debian build is, so that the package tests pack this very tree.
options=(-DKRPRAX_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRPRAX_LINE_TABLES_ONLY=ON -DCMAKE_INSTALL_PREFIX=/usr)
[[ -n "$sanitize" ]] && options+=(-DKRPRAX_SANITIZE="$sanitize" -DKRPRAX_BUILD_BENCHMARKS=OFF)
echo "== building into $build"
"$here/scripts/build.sh" "$build" "${options[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp}
echo "== running the tests"
ctest --test-dir "$build" -j "${KRPRAX_JOBS:-$(nproc)}" --output-on-failure --no-tests=error
