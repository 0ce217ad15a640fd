#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over the product's sources, as the
# build compiles them: needs a configured and built tree (build/, or the
# directory given) for compile_commands.json and the generated headers.
#   scripts/check-tidy.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[[ -f "$build/compile_commands.json" ]] || { echo "no $build/compile_commands.json: configure and build first" >&2; exit 2; }
# Tests, benchmarks and tools are left out: the product's sources only.
run-clang-tidy -p "$build" -j"$(nproc)" -quiet "^$root/(platform|media|catalogue|playback|export|analysis|res|app)/"
echo "tidy: no findings"
