#!/usr/bin/env bash
# CPU of the player while a piece loops: the demo's "Sunrise Theme" (44.1 kHz
# 16-bit stereo, a 2 s intro and an 8 s loop) chosen in loop mode in the real
# player window (offscreen), measured from /proc over SECONDS once the loop
# plays, against `aplay` of the same stream (the intro, then the loop again
# and again) over the same span. Both play into PulseAudio's null sink through
# ALSA's pulse plugin: a sink in real time without a sound card. The GUI
# thread's CPU and wake-ups over the span show that it does nothing.
#   bench/loop_cpu_bench.sh [SECONDS]
# Bench hook: bench/player_bench_driver.cpp runs the player dialog and
# chooses the piece through the layer's test hooks, as a user does with the
# mouse. Uses the build in $VELTRANO_BUILD_DIR (default build/), building it.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

seconds=${1:-60}
settle=5
veltrano_bench_build veltrano-player-bench-driver demo

veltrano_bench_work
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
stop_server() { pulseaudio --kill 2>/dev/null || true; }
trap 'stop_server; rm -rf "$work"' EXIT

driver=$build/bench/veltrano-player-bench-driver

# The stream aplay plays: "Sunrise Theme" is the first track of the second
# album; its intro and loop as the catalogue gives them.
read -r intro_at intro_len loop_at loop_len < <(gawk -F'[=,]' '
  function n(field) { gsub(/[ \t\r]/, "", field); return strtonum(field) }
  /^\[/ { album++ } album == 2 && /^BGM=Sunrise Theme/ { print n($3), n($4), n($5), n($6) }' \
  "$build/demo/Veltrano.ini")
slice() { dd if="$build/demo/demo.dat" iflag=skip_bytes,count_bytes skip="$1" count="$2" bs=1M status=none; }
{
  slice "$intro_at" "$intro_len"
  for ((i = 0; i < (seconds + 2 * settle) * 176400 / loop_len + 1; ++i)); do
    slice "$loop_at" "$loop_len"
  done
} >"$work/stream.raw"

pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load="module-null-sink" \
  --load="module-native-protocol-unix" --load="module-always-sink" 2>/dev/null
for _ in $(seq 50); do pulseaudio --check 2>/dev/null && break; sleep 0.1; done
pulseaudio --check

ticks=$(getconf CLK_TCK)
# utime + stime of a process or of one of its threads, in clock ticks.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "$1/stat"; }
switches() { awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$1/status"; }
thread_named() {
  local task
  for task in /proc/"$1"/task/*; do
    [[ $(cat "$task/comm") == "$2" ]] && { echo "$task"; return; }
  done
  echo "/proc/$1/task/$1"
}

# Starts a command in a directory, lets it settle, samples it over $seconds; prints the CPU
# seconds of the process, of its main thread and of the feeding thread, and
# their wake-ups per second.
measure() {
  local name=$1 feeder=$2 dir=$3
  shift 3
  (cd "$dir" && exec "$@") >/dev/null 2>"$work/err" &
  local pid=$!
  sleep "$settle"
  local main=/proc/$pid/task/$pid feed
  feed=$(thread_named "$pid" "$feeder")
  local p1 m1 f1 mw1 fw1 p2 m2 f2 mw2 fw2
  p1=$(cpu_ticks "/proc/$pid"); m1=$(cpu_ticks "$main"); f1=$(cpu_ticks "$feed")
  mw1=$(switches "$main"); fw1=$(switches "$feed")
  sleep "$seconds"
  p2=$(cpu_ticks "/proc/$pid"); m2=$(cpu_ticks "$main"); f2=$(cpu_ticks "$feed")
  mw2=$(switches "$main"); fw2=$(switches "$feed")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v t="$ticks" -v s="$seconds" -v p=$((p2 - p1)) -v m=$((m2 - m1)) -v f=$((f2 - f1)) \
    -v mw=$((mw2 - mw1)) -v fw=$((fw2 - fw1)) 'BEGIN {
      printf "%-28s cpu %6.2f s   main thread %5.2f s, %5.1f wake-ups/s   feeding thread %5.2f s, %5.1f wake-ups/s\n",
        n, p / t, m / t, mw / s, f / t, fw / s }'
  last_ticks=$((p2 - p1))
}

echo "$seconds s of 44.1 kHz stereo looping into PulseAudio's null sink"
QT_QPA_PLATFORM=offscreen measure "Veltrano (loop mode)" veltrano-wave "$build/demo" \
  "$driver" play 1 0 $((seconds + 2 * settle))
veltrano=$last_ticks
measure "aplay (the same stream)" aplay "$work" aplay -q -t raw -f S16_LE -c 2 -r 44100 "$work/stream.raw"
aplay=$last_ticks
awk -v v="$veltrano" -v a="$aplay" 'BEGIN {
  if (a > 0) printf "CPU ratio Veltrano / aplay: %.2f\n", v / a
  else printf "CPU ratio Veltrano / aplay: aplay used less than a clock tick\n" }'
