#!/usr/bin/env bash
# `veltrano-cli find-loop` of an hour's lossy rip: 9.5 s of brown noise, a
# loop of 1790 s of pink noise twice, 10 s of fade (635 MB at 44.1 kHz
# stereo 16-bit), through `oggenc -q 8`/`oggdec`. Prints the loop found, the
# time (wall and CPU) and the peak resident memory against the file's size
# (/usr/bin/time). Making the rip takes a few minutes of encoding.
#   bench/find_loop_hour_bench.sh
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
sox -R -n -r 44100 -c 2 -b 16 "$work/intro.wav" synth 9.5 brownnoise
sox -R -n -r 44100 -c 2 -b 16 "$work/loop.wav" synth 1790 pinknoise vol 0.5
sox -R "$work/loop.wav" "$work/fade.wav" trim 0 10 fade t 0 10 10
sox -R "$work/intro.wav" "$work/loop.wav" "$work/loop.wav" "$work/fade.wav" "$work/rip.wav"
rm "$work/loop.wav"
oggenc -Q -q 8 -o "$work/rip.ogg" "$work/rip.wav"
rm "$work/rip.wav"
oggdec -Q -o "$work/lossy.wav" "$work/rip.ogg"
size=$(stat -c %s "$work/lossy.wav")
echo "rip: $(soxi -d "$work/lossy.wav"), $size bytes; the loop is 418950 frames in, 78939000 long"

/usr/bin/time -f 'TIME %e %U %S %M' "$cli" find-loop --json "$work/lossy.wav" >"$work/out" 2>"$work/err" || true
grep -o '"frames":{[^}]*}' "$work/out" || { cat "$work/err" >&2; exit 1; }
awk -v size="$size" '/^TIME/ {
  printf "wall %.2f s, CPU %.2f s, peak memory / file = %.3f (%.1f MB)\n", $2, $3 + $4, $5 * 1024 / size, $5 / 1024
}' "$work/err"
