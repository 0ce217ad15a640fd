#!/usr/bin/env bash
# CPU of each pass of a loop decoded again, for a piece longer than the
# decoded limit (64 MiB) whose intro is long: a 20-minute 48 kHz stereo
# piece, a 10-minute intro, a 9-minute loop and a 1-minute ending, as FLAC,
# Ogg Vorbis and Opus. `veltrano-cli play` into ALSA's file plugin writing to
# /dev/null (as fast as it decodes) with its loop once and three times: the
# difference, halved, is the CPU of one pass decoded again, seek included.
# Against it, the reference decoder's CPU for the loop's frames: `flac -d`,
# `oggdec`, `opusdec --rate 48000` (to /dev/null) of a file of the loop's 9
# minutes alone, encoded the same way from the same sound (the whole file's
# for the piece played once). hyperfine, user + system time of
# the whole process; then the same of the player's decoding thread alone,
# read from /proc (the median of RUNS paired runs): into a sink that never
# waits the output thread sleeps and is woken every packet or so, a cost of
# that sink rather than of decoding (playing in real time, it is woken
# rarely: the decoding runs slots ahead of it).
#   bench/loop_pass_bench.sh [RUNS]   (default 3)
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first;
# works in $BENCH_DIR (default a fresh temporary directory).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

runs=${1:-3}
veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work

rate=48000
start=$((600 * rate))
length=$((540 * rate))
sox -R -n -r $rate -b 16 -c 2 "$work/piece.wav" synth 1200 sine 110-880 brownnoise vol 0.5
flac -s -f -T LOOPSTART=$start -T LOOPLENGTH=$length -o "$work/piece.flac" "$work/piece.wav"
oggenc -Q -c LOOPSTART=$start -c LOOPLENGTH=$length -o "$work/piece.ogg" "$work/piece.wav"
opusenc --quiet --comment LOOPSTART=$start --comment LOOPLENGTH=$length "$work/piece.wav" "$work/piece.opus"
sox "$work/piece.wav" "$work/loop.wav" trim $start"s" $length"s"
flac -s -f -o "$work/loop.flac" "$work/loop.wav"
oggenc -Q -o "$work/loop.ogg" "$work/loop.wav"
opusenc --quiet "$work/loop.wav" "$work/loop.opus"
rm "$work/piece.wav" "$work/loop.wav"
cat >"$work/null.conf" <<CONF
pcm.!default { type file slave.pcm { type null } file "/dev/null" format "raw" }
CONF
export ALSA_CONFIG_PATH=$work/null.conf VELTRANO_OUTPUT=alsa

# The CPU seconds (user + system) of the player's decoding thread in one run
# of `veltrano-cli play ARGS`, read from /proc every 20 ms until the process
# ends (its last 20 ms at most unseen).
decode_cpu() {
  "$cli" play "$@" 2>/dev/null &
  local pid=$! task total=0 tick
  local -a stat
  local -A seen=()
  tick=$(getconf CLK_TCK)
  while { read -r -a stat <"/proc/$pid/stat"; } 2>/dev/null && [[ ${stat[2]} != Z ]]; do
    for task in /proc/"$pid"/task/*; do
      [[ $(cat "$task/comm" 2>/dev/null) == veltrano-decode ]] || continue
      { read -r -a stat <"$task/stat"; } 2>/dev/null || continue
      seen[${task##*/}]=$((stat[13] + stat[14]))
    done
    sleep 0.02
  done
  wait "$pid"
  for task in "${seen[@]}"; do total=$((total + task)); done
  gawk -v t="$total" -v k="$tick" 'BEGIN { printf "%.2f", t / k }'
}
median() { printf '%s\n' "$@" | sort -g | gawk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The reference decoder of $1.$2 to /dev/null.
reference() {
  case $2 in
  flac) echo "flac -s -f -d -o /dev/null $work/$1.flac" ;;
  ogg) echo "oggdec -Q -o /dev/null $work/$1.ogg" ;;
  opus) echo "opusdec --quiet --rate 48000 $work/$1.opus /dev/null" ;;
  esac
}
for format in flac ogg opus; do
  file=$work/piece.$format
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$format.json" \
    -n once "$cli play $file --loops 1 --mode once" \
    -n thrice "$cli play $file --loops 3 --mode once" \
    -n reference "$(reference piece "$format")" \
    -n "reference, the loop alone" "$(reference loop "$format")"
  # Mean user + system seconds of each command, in the order given.
  read -r once thrice whole loop < <(gawk '/"user":/ { gsub(/[",]/, ""); u = $2 }
    /"system":/ { gsub(/[",]/, ""); printf "%s ", u + $2 } END { print "" }' "$work/$format.json")
  gawk -v f="$format" -v once="$once" -v thrice="$thrice" -v whole="$whole" -v loop="$loop" 'BEGIN {
    pass = (thrice - once) / 2
    printf "%s: the piece once %.3f s CPU (the reference decoder %.3f s: ratio %.2f); a pass of the loop decoded again %.3f s, the reference decoder for its frames %.3f s: ratio %.2f (at most 1.05)\n",
      f, once, whole, once / whole, pass, loop, pass / loop }'
  ones=() threes=()
  for ((run = 0; run < runs; ++run)); do
    ones+=("$(decode_cpu "$file" --loops 1 --mode once)")
    threes+=("$(decode_cpu "$file" --loops 3 --mode once)")
  done
  gawk -v f="$format" -v once="$(median "${ones[@]}")" -v thrice="$(median "${threes[@]}")" -v whole="$whole" \
    -v loop="$loop" 'BEGIN {
    pass = (thrice - once) / 2
    printf "%s, decoding thread: the piece once %.2f s CPU (the reference decoder %.2f s: ratio %.2f); a pass of the loop decoded again %.2f s, ratio %.2f (at most 1.05)\n",
      f, once, whole, once / whole, pass, pass / loop }'
done
