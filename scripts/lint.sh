#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the C++ sources against .clang-format, the code of src/, platform/, shared/ and
# tools/ against .clang-tidy (with the compile commands of a configuration of its own), and
# the wall between the module and the platform: lint.sh [BUILD_DIR] (default build/lint).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/lint}
jobs=${KRPRAX_JOBS:-$(nproc)}
cd "$here"

echo "== clang-format"
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror --style=file

echo "== the platform uses nothing of src/ but src/host/"
"$here/scripts/checkPlatformWall.sh"

echo "== clang-tidy (src/ platform/ shared/ tools/)"
# One compile command per source: a build in unity batches has one per batch instead.
cmake -S "$here" -B "$build" -G Ninja -DKRPRAX_UNITY_BUILD=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# clang does not know GCC's TLS-descriptor option; the checks do not depend on it.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
sed 's/ -mtls-dialect=gnu2//g' "$build/compile_commands.json" >"$commands/compile_commands.json"
report=$commands/tidy.log
git ls-files -z 'src/*.cpp' 'platform/*.cpp' 'shared/*.cpp' 'tools/*.cpp' |
  xargs -0 -P "$jobs" -n 4 clang-tidy -p "$commands" --quiet >"$report" 2>&1 || true
if grep -E '(warning|error):' "$report"; then
  echo "== clang-tidy found the findings above"
  exit 1
fi
