#!/usr/bin/env bash
# Times `veltrano-cli list` on a generated catalogue of 10 000 tracks against
# `gawk -F,` splitting the same file into its fields, side by side.
#   bench/catalogue_bench.sh [TRACKS]
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

tracks=${1:-10000}
veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
"$VELTRANO_ROOT/bench/make_catalogue.sh" "$tracks" >"$work/Veltrano.ini"
echo "catalogue: $tracks tracks, $(stat -c %s "$work/Veltrano.ini") bytes"
# Both sides must read the whole file: check the counts before timing.
listed=$("$cli" list -C "$work" | grep -c '^  track ')
[[ $listed -eq $tracks ]] || { echo "veltrano-cli listed $listed tracks, expected $tracks" >&2; exit 1; }

hyperfine -N --warmup 5 --min-runs 50 \
  --export-markdown "$work/result.md" \
  -n 'veltrano-cli list' "$cli list -C $work" \
  -n 'veltrano-cli list --json' "$cli list -C $work --json" \
  -n 'gawk -F,' "gawk -F, {print\$1,\$2,\$3,\$4,\$5,\$6} $work/Veltrano.ini"
cat "$work/result.md"
