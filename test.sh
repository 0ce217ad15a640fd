#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh              the normal build in build/
#   ./test.sh --sanitize   the suite again in an ASan+UBSan build with leak checks (build-sanitize/)
#   ./test.sh --tsan       the device and sequencer tests in a TSan build (build-tsan/)
set -euo pipefail
source "$(dirname "$0")/scripts/lib.sh"

mode=${1:-}
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
extra=()
filter=()
targets=()
case "$mode" in
  "") ;;
  --sanitize)
    export VELTRANO_BUILD_DIR=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build-sanitize}
    extra=(-DVELTRANO_SANITIZE=address,undefined)
    # Leaks are checked; .ci/lsan.supp suppresses only leaks inside system
    # libraries, never our own.
    export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1
    export LSAN_OPTIONS=suppressions=$VELTRANO_ROOT/.ci/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    export VELTRANO_BUILD_DIR=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build-tsan}
    extra=(-DVELTRANO_SANITIZE=thread)
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$VELTRANO_ROOT/.ci/tsan.supp
    filter=(-L threads)
    # Only the programs of the tests labelled threads.
    targets=(--target playback_device_tests player_playback_tests player_core_tests file_playback_tests player_files_tests)
    ;;
  *) echo "usage: ./test.sh [--sanitize|--tsan]" >&2; exit 2 ;;
esac

veltrano_ensure_packages build test
if [[ ${#targets[@]} -eq 0 ]]; then
  veltrano_build -DVELTRANO_TESTS=ON -DVELTRANO_WERROR=$werror "${extra[@]}"
else
  dir=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}
  cmake -S "$VELTRANO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANO_TESTS=ON -DVELTRANO_WERROR=$werror "${extra[@]}" >/dev/null
  cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
fi
export QT_QPA_PLATFORM=offscreen
cd "${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}"
if [[ ${#filter[@]} -gt 0 ]]; then
  ctest --output-on-failure --timeout 600 -j"$(nproc)" "${filter[@]}"
  exit
fi
# The sound-server tests start servers of their own and record them in real
# time: they run after the rest, one at a time. A machine that stops its
# real-time threads for tens of milliseconds (a busy virtual machine) loses
# quanta in any client of the server, its own players too; the tests leave
# such tries unjudged, but not every loss comes with a stall they can see: a
# new link's first frames missing from the monitor while other servers share
# the cores, or the next piece started late under ordinary load (it is made
# ready once the last one is heard). Such a test is run again, up to three
# times, and every failed try stays in the output.
status=0
ctest --output-on-failure --timeout 600 -j"$(nproc)" -LE sound-server || status=$?
ctest --output-on-failure --timeout 600 -L sound-server --repeat until-pass:3 || status=$?
exit $status
