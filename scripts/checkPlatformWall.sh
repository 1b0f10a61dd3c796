#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The wall between the module and the platform: platform/ includes nothing of src/ but the
# host headers, and no CMake file in platform/ compiles a source file of src/. Each include
# is resolved as the platform's build resolves it (the including file's folder, the
# project root, src/, shared/, and <krprax/host/...> for src/host/), so that it counts
# however its path is written. checkPlatformWall.sh prints each crossing and fails on one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# Where platform/ may reach, one folder each (shared/ holds every target the two share).
allowed=(platform/ src/host/ shared/)

isAllowed() {
  local prefix
  for prefix in "${allowed[@]}"; do
    [[ "$1" == "$prefix"* ]] && return 0
  done
  return 1
}

# The file an include names, relative to the project root; nothing for a system header.
resolve() {
  local from=$1 quoted=$2 name=$3 candidate
  local candidates=()
  [[ "$quoted" == '"' ]] && candidates+=("$(dirname "$from")/$name")
  candidates+=("$name" "src/$name" "shared/$name")
  [[ "$name" == krprax/host/* ]] && candidates+=("src/host/${name#krprax/host/}")
  [[ "$name" == krprax/platform/* ]] && candidates+=("platform/${name#krprax/platform/}")
  for candidate in "${candidates[@]}"; do
    if [[ -f "$candidate" ]]; then
      realpath --relative-to="$here" -m "$candidate"
      return
    fi
  done
}

crossings=()
while IFS= read -r file; do
  while IFS=: read -r line text; do
    [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
    target=$(resolve "$file" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
    [[ -z "$target" ]] || isAllowed "$target" || crossings+=("$file:$line includes $target")
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files 'platform/*.cpp' 'platform/*.hpp' 'platform/*.h')
while IFS=: read -r file line target; do
  isAllowed "$target" || crossings+=("$file:$line compiles $target")
done < <(git ls-files 'platform/*CMakeLists.txt' 'platform/*.cmake' |
  xargs -r grep -HnoE 'src/[A-Za-z0-9_./-]+\.(c|cc|cpp|cxx)\b' || true)

for crossing in "${crossings[@]}"; do
  echo "$crossing: platform/ may use only ${allowed[*]}" >&2
done
if ((${#crossings[@]})); then
  echo "== the platform reaches into the module; the host headers (src/host/) are its only way in" >&2
  exit 1
fi
echo "platform/ uses nothing of src/ but src/host/"
