#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that the build needs, and with "test" (the default) also
# what the tests, benchmarks and fuzzers need: install-deps.sh [build|test].
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libboost-all-dev zlib1g-dev libcurl4-openssl-dev libssl-dev openssl libre2-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev libsqlite3-dev libpq-dev nlohmann-json3-dev
)
if [[ "${1:-test}" == test ]]; then
  packages+=(clang libclang-rt-14-dev clang-format clang-tidy chromium python3 locales)
  # The package tests: cpack's dependency scan (file, dpkg-shlibdeps) and lintian.
  packages+=(file dpkg-dev lintian)
  # The collector's PostgreSQL store: tests and benchmarks start a server of their own.
  packages+=(postgresql)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
