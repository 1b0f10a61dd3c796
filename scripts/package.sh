#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages: package.sh [--built] [BUILD_DIR] (default build/package). The
# tree is configured for /usr, as a Debian build is, so the multiarch library folder and the
# paths compiled in match where dpkg installs the files. With --built, BUILD_DIR is a tree
# already configured for /usr and built (the test suite's), and is packed as it is. The .deb
# files land in BUILD_DIR/packages.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
built=false
if [[ "${1:-}" == "--built" ]]; then
  built=true
  shift
fi
build=${1:-$here/build/package}
if [[ $built == false ]]; then
  # cpack strips what it packs, so line tables are all the debug information worth compiling.
  "$here/scripts/build.sh" "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKRPRAX_LINE_TABLES_ONLY=ON -DKRPRAX_BUILD_TESTS=OFF -DKRPRAX_BUILD_BENCHMARKS=OFF
elif ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt"; then
  echo "package.sh --built: $build is not configured for /usr" >&2
  exit 1
fi
rm -rf "$build/packages"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/packages" >/dev/null
rm -rf "$build/packages/_CPack_Packages"
ls "$build"/packages/*.deb
