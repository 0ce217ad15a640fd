#!/usr/bin/env bash
# Times `veltrano-cli find-loop` on a 5-minute 44.1 kHz stereo rip (intro,
# the loop twice, a fade): as made (identical passes, the exact path) and
# after an Ogg round trip (`oggenc -q 8`/`oggdec`, the lossy path; at -q 5
# the codec's noise on noise comes within 8 dB of the intro's difference and
# the start is named only as an unsure candidate, exit 1), against
# `cat` of the same file, which is the floor: the finder has to read every
# byte. All run on one core. Then the peak resident memory of each run
# against the file's size (/usr/bin/time -v).
#   bench/find_loop_bench.sh
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
# 9.5 s of intro, a loop of 140.25 s twice, 10 s of fade: 300 s in all.
sox -n -r 44100 -c 2 -b 16 "$work/intro.wav" synth 9.5 brownnoise
sox -n -r 44100 -c 2 -b 16 "$work/loop.wav" synth 140.25 pinknoise vol 0.5
sox "$work/loop.wav" "$work/fade.wav" trim 0 10 fade t 0 10 10
sox "$work/intro.wav" "$work/loop.wav" "$work/loop.wav" "$work/fade.wav" "$work/rip.wav"
oggenc -Q -q 8 -o "$work/rip.ogg" "$work/rip.wav"
oggdec -Q -o "$work/lossy.wav" "$work/rip.ogg"
echo "rip: $(soxi -d "$work/rip.wav"), $(stat -c %s "$work/rip.wav") bytes"

# The finder must find the loop it is timed on: the exact path to the frame,
# the lossy one the period exact and the start within a few frames, never
# before the truth.
found=$("$cli" find-loop --json "$work/rip.wav")
[[ $found == *'"frames":{"intro":418950,"loop":6185025}'* ]] || { echo "find-loop found: $found" >&2; exit 1; }
lossy=$("$cli" find-loop --json "$work/lossy.wav") || { echo "find-loop on the Ogg rip: $lossy" >&2; exit 1; }
intro=$(sed -n 's/.*"frames":{"intro":\([0-9]*\),"loop":6185025}.*/\1/p' <<<"$lossy")
[[ -n $intro ]] && ((intro >= 418950 && intro <= 418958)) || { echo "find-loop on the Ogg rip: $lossy" >&2; exit 1; }
echo "lossy start: $((intro - 418950)) frames late"

hyperfine -N --warmup 2 --min-runs 10 \
  --export-csv "$work/result.csv" --export-markdown "$work/result.md" \
  -n 'find-loop exact' "taskset -c 0 $cli find-loop $work/rip.wav" \
  -n 'find-loop lossy' "taskset -c 0 $cli find-loop $work/lossy.wav" \
  -n 'cat' "taskset -c 0 cat $work/rip.wav"
cat "$work/result.md"
awk -F, '
  $1 == "find-loop exact" { e = $2 } $1 == "find-loop lossy" { l = $2 } $1 == "cat" { c = $2 }
  END { printf "find-loop seconds = %.3f\nlossy find-loop seconds = %.3f\nfind-loop / cat = %.2f\n", e, l, e / c }' \
  "$work/result.csv"

size=$(stat -c %s "$work/rip.wav")
for which in rip lossy; do
  kb=$(/usr/bin/time -v "$cli" find-loop "$work/$which.wav" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
  awk -v w="$which" -v kb="$kb" -v size="$size" \
    'BEGIN { printf "%s find-loop peak memory / file = %.2f (%.1f MB)\n", (w == "rip" ? "exact" : "lossy"), kb * 1024 / size, kb / 1024 }'
done
