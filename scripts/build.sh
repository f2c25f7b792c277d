#!/usr/bin/env bash
# Configures and builds Parlo. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
# PARLO_TARGETS: the targets to build (all when unset).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${PARLO_BUILD_TYPE:-RelWithDebInfo} "$@" >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
targets=()
[ -z "${PARLO_TARGETS:-}" ] || targets=(--target $PARLO_TARGETS)
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
