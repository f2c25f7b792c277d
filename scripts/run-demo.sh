#!/usr/bin/env bash
# Sets up, builds and runs the server in the foreground on the demo home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/parlo-basic --home examples/demo "$@"
