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
