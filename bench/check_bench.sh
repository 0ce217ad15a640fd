#!/usr/bin/env bash
# Times `veltrano-cli check` on a catalogue of 10 000 tracks over one data
# file against `veltrano-cli list` of the same catalogue: the check reads
# only the frames around each seam, so it should cost at most twice the list.
#   bench/check_bench.sh [TRACKS]
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

tracks=${1:-10000}
veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
# One data file of 60 s of music-like noise; every track's intro and loop
# lie somewhere inside it, as the pieces of a game's data file do.
sox -n -r 44100 -c 2 -b 16 -t raw "$work/bgm.dat" synth 60 pinknoise vol 0.5
size=$(stat -c %s "$work/bgm.dat")
awk -v tracks="$tracks" -v size="$size" 'BEGIN {
  ORS = "\r\n"
  for (t = 0; t < tracks; ++t) {
    if (t % 50 == 0) {
      print "[Album " t / 50 "]"
      print "PATH=bgm.dat"
      print "SAMPLE=44100"
      print "CHANNEL=2"
      print "BIT=16"
    }
    intro = 4 + (t * 7919 * 4) % (size - 4000000)
    printf "BGM=Track %d, %d, %d, %d, %d%s", t, intro, 88200, intro + 88200, 1764000 + (t % 100) * 4, ORS
  }
}' >"$work/Veltrano.ini"
echo "catalogue: $tracks tracks over one $size-byte data file"
checked=$("$cli" check --json -C "$work" | grep -o '"tracks":[0-9]*' || true)
[[ $checked == "\"tracks\":$tracks" ]] || { echo "check saw $checked, expected $tracks tracks" >&2; exit 1; }

hyperfine -N --warmup 3 --min-runs 20 -i \
  --export-csv "$work/result.csv" --export-markdown "$work/result.md" \
  -n 'veltrano-cli check' "$cli check -C $work" \
  -n 'veltrano-cli list' "$cli list -C $work"
cat "$work/result.md"
# Means, and medians too: on a machine shared with other work a few slow
# runs move the means.
awk -F, -v a='veltrano-cli check' -v b='veltrano-cli list' -v what='check' '
  $1 == a { ma = $2; da = $4 } $1 == b { mb = $2; db = $4 }
  END { printf "%s seconds = %.3f\n%s / %s = %.2f\n%s / %s (medians) = %.2f\n", what, ma, what,
          (b == "cat" ? "cat" : "list"), ma / mb, what, (b == "cat" ? "cat" : "list"), da / db }' "$work/result.csv"
