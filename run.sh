#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player on the demo catalogue.
set -euo pipefail
source "$(dirname "$0")/scripts/lib.sh"

veltrano_ensure_packages build run
veltrano_build
build=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}
"$build/app/veltrano-cli" list -C "$VELTRANO_ROOT/examples"
