#!/usr/bin/env bash
# Sets up, builds and runs the server in the foreground on the demo home
# folder. Installs and builds only what the server needs: parlo-basic,
# parlo-cli and the demo's plug-ins (no tests, no console, no benchmarks;
# scripts/test.sh sets up and builds those in the same build/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --server
PARLO_TARGETS="parlo-basic parlo-cli parlo-xtra-calc parlo-xtra-httphello" \
  scripts/build.sh build -DPARLO_BUILD_TESTS=OFF -DPARLO_BUILD_BENCH=OFF
exec build/parlo-basic --home examples/demo "$@"
