#!/usr/bin/env bash
# Installs everything Parlo needs to build and test, from Debian packages.
#   scripts/setup.sh          what building and testing need
#   scripts/setup.sh --bench  also nginx, the reference server of bench/http-run
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libpugixml-dev libcpp-httplib-dev
          libgtest-dev libgmock-dev googletest python3)
if [ "${1:-}" = "--bench" ]; then packages+=(nginx-light); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
