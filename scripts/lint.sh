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

echo "== the wall: src/ includes nothing of platform/, platform/ nothing of src/ but <krprax/host/...>"
"$here/scripts/checkPlatformWall.sh"

echo "== clang-tidy (src/ platform/ shared/ tools/)"
cmake -S "$here" -B "$build" -G Ninja -DKRPRAX_UNITY_BUILD=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# clang does not know GCC's TLS-descriptor option; the checks do not depend on it.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
sed 's/ -mtls-dialect=gnu2//g' "$build/compile_commands.json" >"$commands/compile_commands.json"
# Outside src/ the build compiles sources in unity batches, and so does clang-tidy: a batch
# reads the common headers once, which takes the check to a third of its time, and every
# source in it is checked as the build compiles it. Sources in no batch are checked alone.
mapfile -t batches < <(grep -oE "\"file\": \"$build/(platform|shared|tools)/[^\"]*/Unity/unity_[0-9]+_cxx\.cxx\"" \
  "$commands/compile_commands.json" | cut -d'"' -f4 | sort -u)
sed -n 's/^#include "\(.*\)"$/\1/p' "${batches[@]}" | sort -u >"$commands/batched"
git ls-files 'src/*.cpp' 'platform/*.cpp' 'shared/*.cpp' 'tools/*.cpp' | sed "s|^|$here/|" | sort >"$commands/sources"
report=$commands/tidy.log
{ comm -23 "$commands/sources" "$commands/batched"; printf '%s\n' "${batches[@]}"; } |
  xargs -d '\n' -P "$jobs" -n 4 clang-tidy -p "$commands" --quiet >"$report" 2>&1 || true
# A batch includes its sources, which is what a batch is for, not a suspicious include.
sed -i -E '/\/Unity\/unity_[0-9]+_cxx\.cxx:[0-9]+:[0-9]+: warning: suspicious #include/d' "$report"
if grep -E '(warning|error):' "$report"; then
  echo "== clang-tidy found the findings above"
  exit 1
fi
