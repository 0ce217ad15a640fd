#!/usr/bin/env bash
# Decoding a loop-tagged piece for playing (into its intro, loop and ending
# buffers, on the player's decoding thread) against the reference decoders
# writing to /dev/null: oggdec, flac -d and opusdec --rate 48000 of the same
# files. Then the same pieces chosen in the player core with a real-time
# output: the time to its first frames against the end of its
# decoding, and the peak resident memory while it plays against its decoded
# bytes.
#   bench/decode_bench.sh [SECONDS]   (default 300: a 5-minute stereo piece)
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
hyperfine --warmup 1 --runs 5 -N \
  "$driver $work/piece.ogg" "oggdec -Q -o /dev/null $work/piece.ogg" \
  "$driver $work/piece.flac" "flac -s -f -d -o /dev/null $work/piece.flac" \
  "$driver $work/piece.opus" "opusdec --quiet --rate 48000 $work/piece.opus /dev/null"
"$driver" "$work/piece.ogg" "$work/piece.flac"
"$driver" "$work/piece.opus"

# The same pieces played: a longer one would pass the player's decoded limit
# (64 MiB, 6 min 20 s of 44.1 kHz stereo) and be played through a window.
for format in ogg flac opus; do
  "$driver" --play "$work/piece.$format"
done
