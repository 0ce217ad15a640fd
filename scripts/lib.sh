# Shared by run.sh and test.sh: install what is missing, configure, build.
# shellcheck shell=bash

VELTRANO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Prints the packages of debian-packages.txt tagged with any of the given uses.
veltrano_packages() {
  local wanted=" $* "
  local pkg uses use
  while read -r pkg uses _; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    for use in ${uses//,/ }; do
      if [[ "$wanted" == *" $use "* ]]; then
        echo "$pkg"
        break
      fi
    done
  done < "$VELTRANO_ROOT/debian-packages.txt"
}

# Installs the packages for the given uses that are not installed yet.
veltrano_ensure_packages() {
  local missing=() pkg
  for pkg in $(veltrano_packages "$@"); do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Please install as root: apt-get install ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds into build/ (or $VELTRANO_BUILD_DIR) with the given extra CMake arguments.
veltrano_build() {
  local dir=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}
  cmake -S "$VELTRANO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# The opening of a bench script: installs the packages for building and for
# the benches (and for each use given with --use), configures build/ (or
# $VELTRANO_BUILD_DIR; with the tests for --tests) and builds the targets
# given. Sets `build` to the build directory.
#   veltrano_bench_build [--use USE]... [--tests] TARGET...
veltrano_bench_build() {
  local uses=(build bench) options=()
  while [[ $# -gt 0 ]]; do
    case $1 in
      --use) uses+=("$2"); shift 2 ;;
      --tests) options+=(-DVELTRANO_TESTS=ON); shift ;;
      *) break ;;
    esac
  done
  veltrano_ensure_packages "${uses[@]}"
  build=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}
  cmake -S "$VELTRANO_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}

# A fresh work folder for a bench script in $BENCH_DIR (default the
# temporary directory), named after the script and removed when it exits;
# a script with more to clean up sets a trap of its own that removes it too.
# Sets `work`.
veltrano_bench_work() {
  work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/veltrano-$(basename "$0" .sh).XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
