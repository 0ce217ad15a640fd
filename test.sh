#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   ./test.sh              the normal build in build/
#   ./test.sh --sanitize   the suite again in an ASan+UBSan build (build-sanitize/)
#   ./test.sh --tsan       the device and sequencer tests in a TSan build (build-tsan/)
set -euo pipefail
source "$(dirname "$0")/scripts/lib.sh"

mode=${1:-}
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
extra=()
filter=()
case "$mode" in
  "") ;;
  --sanitize)
    export VELTRANO_BUILD_DIR=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build-sanitize}
    extra=(-DVELTRANO_SANITIZE=address,undefined)
    ;;
  --tsan)
    export VELTRANO_BUILD_DIR=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build-tsan}
    extra=(-DVELTRANO_SANITIZE=thread)
    filter=(-L threads)
    ;;
  *) echo "usage: ./test.sh [--sanitize|--tsan]" >&2; exit 2 ;;
esac

veltrano_ensure_packages build test
veltrano_build -DVELTRANO_WERROR=$werror "${extra[@]}"
export QT_QPA_PLATFORM=offscreen
cd "${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}"
ctest --output-on-failure -j"$(nproc)" "${filter[@]}"
