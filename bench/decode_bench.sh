#!/usr/bin/env bash
# Decoding a loop-tagged piece for playing (into its intro, loop and ending
# buffers, on the player's decoding thread) against the reference decoders
# writing to /dev/null: oggdec, flac -d and opusdec --rate 48000 of the same
# files, each pair run in turn (whole processes, start to exit). Then the same pieces chosen in the player core with a real-time
# output: the time to its first frames against the end of its
# decoding, and the peak resident memory while it plays against its decoded
# bytes.
#   bench/decode_bench.sh [SECONDS]   (default 300: a 5-minute stereo piece;
#                                      $DECODE_RUNS runs of each, default 10)
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first;
# works in $BENCH_DIR (default a fresh temporary directory).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

seconds=${1:-300}
veltrano_bench_build veltrano-decode-driver
driver=$build/bench/veltrano-decode-driver

veltrano_bench_work

rate=44100
# A stereo piece of $2 seconds as $1.{wav,flac,ogg,opus}, its loop from a
# tenth to nine tenths.
make_piece() {
  local name=$1 length=$2 frames=$(($2 * rate))
  local tags=(LOOPSTART=$((frames / 10)) LOOPLENGTH=$((frames * 8 / 10)))
  sox -n -r "$rate" -b 16 -c 2 "$work/$name.wav" synth "$length" sine 110-880 brownnoise vol 0.5
  flac -s -f -T "${tags[0]}" -T "${tags[1]}" -o "$work/$name.flac" "$work/$name.wav"
  oggenc -Q -c "${tags[0]}" -c "${tags[1]}" -o "$work/$name.ogg" "$work/$name.wav"
  opusenc --quiet --comment "LOOPSTART=$((length * 4800))" --comment "LOOPLENGTH=$((length * 38400))" \
    "$work/$name.wav" "$work/$name.opus"
}

make_piece piece "$seconds"
runs=${DECODE_RUNS:-10}
# Milliseconds of a time as `times` prints it (0m1.234s).
milliseconds() {
  [[ $1 =~ ^([0-9]+)m([0-9]+)[.,]([0-9]{3})s$ ]]
  echo $((10#${BASH_REMATCH[1]} * 60000 + 10#${BASH_REMATCH[2]} * 1000 + 10#${BASH_REMATCH[3]}))
}
# Sets `wall` (µs) and `cpu`, the user and system time of this shell's
# ended children (ms) so far; `times` runs here, as a subshell has its own.
clock() {
  local user system
  times >"$work/times"
  { read -r _ && read -r user system; } <"$work/times"
  wall=${EPOCHREALTIME/[.,]/}
  cpu=$(($(milliseconds "$user") + $(milliseconds "$system")))
}
# One run of a command, its wall time and CPU appended to $1.
timed() {
  local log=$1 wall0 cpu0
  shift
  clock
  wall0=$wall cpu0=$cpu
  "$@" >/dev/null 2>&1
  clock
  echo "$((wall - wall0)) $((cpu - cpu0))" >>"$log"
}
# A decode for playing and its reference decoder of the same file, run in
# turn $runs times each, which goes first swapped at each round, so that a
# change of the machine's load falls on both alike: the ratios of their
# median wall times and CPU, and of their fastest runs.
paired() {
  local kind=$1 file=$2 i
  shift 2
  : >"$work/ours" && : >"$work/reference"
  for ((i = 0; i < runs; ++i)); do
    ((i % 2)) && timed "$work/reference" "$@"
    timed "$work/ours" "$driver" "$file"
    ((i % 2)) || timed "$work/reference" "$@"
  done
  gawk -v kind="$kind" -v reference="$1" '
    function median(a, n) { asort(a); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    FNR == 1 { side++ }
    { n[side]++; wall[side][n[side]] = $1; cpu[side][n[side]] = $2 }
    END {
      printf "%s: decode / %s = %.2f (median wall %.0f against %.0f ms; CPU %.2f, %.0f against %.0f ms;" \
        " fastest runs %.2f)\n", kind, reference, median(wall[1], n[1]) / median(wall[2], n[2]),
        median(wall[1], n[1]) / 1000, median(wall[2], n[2]) / 1000, median(cpu[1], n[1]) / median(cpu[2], n[2]),
        median(cpu[1], n[1]), median(cpu[2], n[2]), min(wall[1]) / min(wall[2])
    }
    function min(a,   k, m) { m = -1; for (k in a) if (m < 0 || a[k] < m) m = a[k]; return m }' \
    "$work/ours" "$work/reference"
}
paired ogg "$work/piece.ogg" oggdec -Q -o /dev/null "$work/piece.ogg"
paired flac "$work/piece.flac" flac -s -f -d -o /dev/null "$work/piece.flac"
paired opus "$work/piece.opus" opusdec --quiet --rate 48000 "$work/piece.opus" /dev/null
"$driver" "$work/piece.ogg" "$work/piece.flac"
"$driver" "$work/piece.opus"

# The same pieces played: a longer one would pass the player's decoded limit
# (64 MiB, 6 min 20 s of 44.1 kHz stereo) and be played through a window.
for format in ogg flac opus; do
  "$driver" --play "$work/piece.$format"
done
