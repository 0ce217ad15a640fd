#!/usr/bin/env bash
# The player window on a piece far longer than it holds decoded: a FLAC of
# HOURS (default 10) at 44.1 kHz stereo, its loop from one second in to one
# second before the end, noise in its first and last four seconds and
# digital silence between (so that it is made in a minute). The window
# (the real dialog, offscreen, its controls used as a user uses them) is
# opened on the file, loop mode chosen, then the piece; it plays into ALSA's
# file plugin writing to a pipe, as fast as it decodes. What it plays is
# compared byte for byte with the intro, two passes of the loop and the
# start of the third (two seams of the passes), and its peak memory (VmHWM)
# must stay at most 100 MiB.
#   bench/window_long_piece_bench.sh [HOURS]
# Bench hook: bench/player_bench_driver.cpp runs the window and chooses the
# piece through the layer's test hooks. Uses the build in
# $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

hours=${1:-10}
veltrano_bench_build veltrano-player-bench-driver
driver=$build/bench/veltrano-player-bench-driver
veltrano_bench_work
pid=
stop_window() {
  [[ -z $pid ]] && return
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
trap 'stop_window; rm -rf "$work"' EXIT

rate=44100
second=$((rate * 4))
frames=$((hours * 3600 * rate))
silence=$(((frames - 8 * rate) * 4))
raw=(-t raw -r "$rate" -c 2 -b 16 -e signed-integer)
sox -R -D -n "${raw[@]}" "$work/head.raw" synth 4 whitenoise vol 0.5
sox -R -D -n "${raw[@]}" "$work/tail.raw" synth 4 pinknoise vol 0.5
{
  cat "$work/head.raw"
  head -c $silence /dev/zero
  cat "$work/tail.raw"
} | flac -s -0 -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=$rate \
  --input-size=$((frames * 4)) -o "$work/long.flac" -
metaflac --set-tag=LOOPSTART=$rate --set-tag=LOOPLENGTH=$((frames - 2 * rate)) "$work/long.flac"

# The intro, the loop twice and the first three seconds of the third pass.
expected() {
  local pass
  cat "$work/head.raw"
  head -c $silence /dev/zero
  head -c $((3 * second)) "$work/tail.raw"
  for pass in 2 3; do
    tail -c $((3 * second)) "$work/head.raw"
    [[ $pass == 3 ]] && break
    head -c $silence /dev/zero
    head -c $((3 * second)) "$work/tail.raw"
  done
}
bytes=$((4 * second + 2 * (silence + 6 * second)))

mkfifo "$work/played"
cat >"$work/alsa.conf" <<CONF
pcm.!default { type file slave.pcm { type null } file "$work/played" format "raw" }
CONF
# Held open here as well, so that the window is not ended by a closed pipe
# once the comparison has its bytes: its peak is read while it still plays.
exec 3<>"$work/played"
mkdir -m 700 "$work/runtime" "$work/home"
started=$SECONDS
HOME=$work/home XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen VELTRANO_OUTPUT=alsa \
  ALSA_CONFIG_PATH=$work/alsa.conf "$driver" play 0 0 86400 "$work/long.flac" >/dev/null 2>"$work/window.err" &
pid=$!
same=yes
timeout 3600 cmp -n $bytes - <(expected) <&3 || same=no
took=$((SECONDS - started))
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
stop_window
exec 3<&-

echo "window, ${hours}-hour FLAC looped: the intro and two passes, $((bytes / 1048576)) MiB, played in ${took} s;" \
  "identical to the file's own frames: $same"
echo "window, ${hours}-hour FLAC looped: peak memory $((peak / 1024)) MiB (at most 100)"
[[ $same == yes ]] || cat "$work/window.err" >&2
[[ $same == yes && $peak -gt 0 && $peak -le $((100 * 1024)) ]]
