#!/usr/bin/env bash
# Times `veltrano-cli find-loop` on a 5-minute 44.1 kHz stereo rip (intro,
# the loop twice, a fade) against `cat` of the same file, which is the floor:
# the finder has to read every byte. Both run on one core.
#   bench/find_loop_bench.sh
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

veltrano_ensure_packages build bench
build=${VELTRANO_BUILD_DIR:-$VELTRANO_ROOT/build}
cmake -S "$VELTRANO_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target veltrano-cli >/dev/null
cli=$build/app/veltrano-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 9.5 s of intro, a loop of 140.25 s twice, 10 s of fade: 300 s in all.
sox -n -r 44100 -c 2 -b 16 "$work/intro.wav" synth 9.5 brownnoise
sox -n -r 44100 -c 2 -b 16 "$work/loop.wav" synth 140.25 pinknoise vol 0.5
sox "$work/loop.wav" "$work/fade.wav" trim 0 10 fade t 0 10 10
sox "$work/intro.wav" "$work/loop.wav" "$work/loop.wav" "$work/fade.wav" "$work/rip.wav"
echo "rip: $(soxi -d "$work/rip.wav"), $(stat -c %s "$work/rip.wav") bytes"
# The finder must find the loop it is timed on.
found=$("$cli" find-loop --json "$work/rip.wav")
[[ $found == *'"frames":{"intro":418950,"loop":6185025}'* ]] || { echo "find-loop found: $found" >&2; exit 1; }

hyperfine -N --warmup 2 --min-runs 10 \
  --export-csv "$work/result.csv" --export-markdown "$work/result.md" \
  -n 'veltrano-cli find-loop' "taskset -c 0 $cli find-loop $work/rip.wav" \
  -n 'cat' "taskset -c 0 cat $work/rip.wav"
cat "$work/result.md"
awk -F, -v a='veltrano-cli find-loop' -v b='cat' -v what='find-loop' '
  $1 == a { ma = $2 } $1 == b { mb = $2 }
  END { printf "%s seconds = %.3f\n%s / %s = %.2f\n", what, ma, what, (b == "cat" ? "cat" : "list"), ma / mb }' "$work/result.csv"
