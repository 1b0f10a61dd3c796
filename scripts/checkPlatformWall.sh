#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The wall between the module and the platform, read off each include as it is written, since
# each part names the other's headers one way only:
#   src/       includes nothing of platform/ ("platform/..." or <krprax/platform/...>);
#   platform/  includes nothing of src/ but the host headers, <krprax/host/...>: each of its
#              quoted includes names platform/ or shared/, or is the build's deployment values;
#   shared/    includes neither: each of its quoted includes names shared/;
#   and everywhere (tests, tools, benchmarks, fuzzers, examples too) a host header is
#   <krprax/host/...>, the control header <krprax/platform/control.hpp>, a shared piece
#   "shared/<piece>/...", never the bare roots the build once also resolved.
# No CMake file of src/ or platform/ compiles a source file of the other. checkPlatformWall.sh
# prints each crossing and fails on one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# Whether a file of src/, platform/ or shared/ may include the name as written, quotes or
# brackets included; a system header is no part's.
mayInclude() {
  case "$1:$2" in
  src/:\"platform/* | src/:\<krprax/platform/*) return 1 ;;
  platform/:\"platform/* | platform/:\"shared/* | platform/:\<krprax/host/* | platform/:\<krprax/platform/*) return 0 ;;
  platform/:\"krprax_build_config.hpp\") return 0 ;; # the deployment values the build writes (cmake/)
  platform/:\"* | platform/:\<krprax/*) return 1 ;;
  shared/:\"shared/*) return 0 ;;
  shared/:\"* | shared/:\<krprax/*) return 1 ;;
  # Anywhere, the one spelling of a host header, the control header and a shared piece.
  *:\"host/* | *:\"platform/control.hpp\" | *:\"recycling/* | *:\"forkedChild/* | *:\"threadExit/* | *:\"xml/*) return 1 ;;
  *:\"secretFingerprint/*) return 1 ;;
  esac
  return 0
}

crossings=()
for folder in src/ platform/ shared/ tests/ tools/ bench/ fuzz/ examples/; do
  while IFS=: read -r file line name; do
    mayInclude "$folder" "$name" || crossings+=("$file:$line includes $name")
  done < <(git ls-files "$folder*.cpp" "$folder*.hpp" "$folder*.h" |
    xargs -r grep -HnE '^[[:space:]]*#[[:space:]]*include' |
    sed -nE 's/^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<][^">]+[">]).*/\1:\2/p')
done

while IFS=: read -r file line target; do
  crossings+=("$file:$line compiles $target")
done < <({
  git ls-files 'platform/*CMakeLists.txt' 'platform/*.cmake' | xargs -r grep -HnoE 'src/[A-Za-z0-9_./-]+\.(c|cc|cpp|cxx)\b'
  git ls-files 'src/*CMakeLists.txt' 'src/*.cmake' | xargs -r grep -HnoE 'platform/[A-Za-z0-9_./-]+\.(c|cc|cpp|cxx)\b'
} || true)

for crossing in "${crossings[@]}"; do
  echo "$crossing" >&2
done
if ((${#crossings[@]})); then
  echo "== src/ and platform/ meet only at the host headers, <krprax/host/...>, and shared/, each spelled one way" >&2
  exit 1
fi
echo "src/ uses nothing of platform/, platform/ nothing of src/ but <krprax/host/...>"
