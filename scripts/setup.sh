#!/usr/bin/env bash
# Installs everything Parlo needs to build and test, from Debian packages.
#   scripts/setup.sh            everything: the server, the tests, the console, the browser tests
#   scripts/setup.sh --server   only what the server, parlo-cli and the sample plug-ins need
#   scripts/setup.sh --cluster  what --server installs, and redis-server and haproxy (the cluster demo)
#   scripts/setup.sh --bench    everything, and nginx for bench/http-run
set -euo pipefail
server_packages=(build-essential cmake ninja-build pkg-config libpugixml-dev libcpp-httplib-dev
                 libedit-dev      # parlo-cli's line editing
                 libsystemd-dev   # sd_notify: readiness and the watchdog under systemd
                 libhiredis-dev)  # cluster mode: the client of the shared store
packages=("${server_packages[@]}"
          libgtest-dev libgmock-dev googletest python3
          clang clang-14 libclang-rt-14-dev  # clang for the thread-safety build and scripts/fuzz.sh
          dpkg-dev systemd  # package.sh: cpack's dependency list, systemd-analyze
          tmux  # parlo-cli's terminal tests
          nginx-light libnginx-mod-stream haproxy openssl curl  # the deployment examples' proxies, run by a test
          qt6-base-dev qt6-qpa-plugins fonts-liberation xvfb trayer  # the console and its tests
          haxe chromium  # the browser tests: the Flash client's compiler, the browser
          redis-server haproxy)  # cluster mode: the shared store and the balancer of the tests and demo
case "${1:-}" in
  --bench) packages+=(nginx-light) ;;
  --server) packages=("${server_packages[@]}") ;;
  --cluster) packages=("${server_packages[@]}" redis-server haproxy) ;;
  "") ;;
  *) echo "setup.sh: unknown option $1" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
case "${1:-}" in --server|--cluster) exit 0 ;; esac
# Node.js for the browser test's driver (any install that brings node and npm will do).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nodejs npm
fi
# Ruffle and playwright-core, at the versions of tests/browser/package-lock.json.
cd "$(dirname "$0")/../tests/browser"
if ! npm ls --depth=0 >/dev/null 2>&1; then
  npm ci --no-audit --no-fund --loglevel=error
fi
