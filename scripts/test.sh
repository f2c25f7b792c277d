#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh                      the normal build (build/)
#   scripts/test.sh --sanitize address   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh --sanitize thread    ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then sanitize=${2:?address or thread}; fi
scripts/setup.sh
case "$sanitize" in
  "")      dir=build ;;
  address) dir=build-asan ;;
  thread)  dir=build-tsan ;;
  *) echo "unknown sanitizer $sanitize" >&2; exit 2 ;;
esac
scripts/build.sh "$dir" -DPARLO_SANITIZE="$sanitize"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
cd "$dir"
# ThreadSanitizer needs the classic address-space layout on newer kernels.
runner=""
if [ "$sanitize" = thread ] && command -v setarch >/dev/null; then runner="setarch $(uname -m) -R"; fi
$runner ctest -j2 --output-on-failure
