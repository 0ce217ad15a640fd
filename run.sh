#!/usr/bin/env bash
# Installs what is missing, builds (the demo included), and starts the player
# on the demo catalogue in build/demo/.
#   ./run.sh                      build and start the player on the demo
#   ./run.sh --install [PREFIX]   build and install into PREFIX (default /usr/local)
set -euo pipefail
source "$(dirname "$0")/scripts/lib.sh"

veltrano_ensure_packages build run
# Only what it runs: the programs and the demo, not the test suite.
veltrano_build -DVELTRANO_TESTS=OFF
build=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}

if [[ "${1:-}" == "--install" ]]; then
  cmake --install "$build" --prefix "${2:-/usr/local}"
  exit
fi
demo=$build/demo
[[ -f "$demo/Veltrano.ini" ]] || "$build/tools/veltrano-demo" "$demo"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat >&2 <<MSG
Veltrano is a desktop program and there is no display here (DISPLAY and
WAYLAND_DISPLAY are empty). The demo is ready in $demo.
- On a desktop, run ./run.sh from a terminal of that desktop.
- Without a screen, use a virtual one (Debian package xvfb):
      xvfb-run -a ./run.sh
  and take a picture of it with: xvfb-run -a sh -c './run.sh & sleep 3; import -window root shot.png'
MSG
  exit 1
fi

cd "$demo"
exec "$build/app/Veltrano"
