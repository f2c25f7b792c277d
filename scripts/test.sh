#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh                      the normal build (build/)
#   scripts/test.sh --sanitize address   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh --sanitize thread    ThreadSanitizer (build-tsan/); the end-to-end tests
#                                        run once more with two I/O threads per server
#   scripts/test.sh --clang              clang with its thread-safety analysis (build-clang/)
#   --werror (with any of the above)     compiler warnings are errors (CI)
#   --labels REGEX (with any of the above)  only the tests whose ctest label matches (unit, e2e, cluster, browser)
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=""
compiler=""
werror=OFF
labels=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=${2:?address or thread}; shift ;;
    --clang) compiler=clang ;;
    --werror) werror=ON ;;
    --labels) labels=(-L "${2:?a label regex}"); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
scripts/setup.sh
# No folder of src/ includes a header of a layer above it.
scripts/check-layers.sh
case "$sanitize" in
  "")      dir=build ;;
  address) dir=build-asan ;;
  thread)  dir=build-tsan ;;
  *) echo "unknown sanitizer $sanitize" >&2; exit 2 ;;
esac
if [ "$compiler" = clang ]; then
  [ -z "$sanitize" ] || dir=$dir-clang
  [ -n "$sanitize" ] || dir=build-clang
  export CC=clang CXX=clang++
fi
scripts/build.sh "$dir" -DPARLO_SANITIZE="$sanitize" -DPARLO_WERROR="$werror" -DPARLO_BUILD_TESTS=ON -DPARLO_BUILD_BENCH=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
cd "$dir"
# ThreadSanitizer needs the classic address-space layout on newer kernels.
runner=""
if [ "$sanitize" = thread ] && command -v setarch >/dev/null; then runner="setarch $(uname -m) -R"; fi
$runner ctest -j2 --output-on-failure "${labels[@]}"
