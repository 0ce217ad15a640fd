#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
source "$(dirname "$0")/scripts/lib.sh"

veltrano_ensure_packages build test
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
veltrano_build -DVELTRANO_WERROR=$werror
export QT_QPA_PLATFORM=offscreen
cd "${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}"
ctest --output-on-failure -j"$(nproc)"
