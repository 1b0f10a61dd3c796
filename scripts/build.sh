#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into a folder: build.sh BUILD_DIR [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: build.sh BUILD_DIR [cmake options...]}
shift
jobs=${KRPRAX_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$jobs"
