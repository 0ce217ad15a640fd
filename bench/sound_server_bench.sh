#!/usr/bin/env bash
# The player on desktops' sound servers, side by side with the servers' own
# players: `veltrano-cli play` looping a piece (48 kHz 16-bit stereo, a 2 s
# intro and a 6 s loop, the sink's own rate) against `pw-play` of the same
# stream on a private PipeWire, and against `paplay` on a private PulseAudio.
# For each: CPU (utime + stime) and wake-ups (context switches) per second
# over SECONDS once it plays, and the time from the start of the command to
# its first frame heard at the null sink's monitor (median of RUNS).
#   bench/sound_server_bench.sh [SECONDS] [RUNS]
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

seconds=${1:-20}
runs=${2:-5}
settle=3
rate=48000
veltrano_bench_build --use test veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# The piece: an intro and a loop with no silent frame, raw in a data file.
sox -R -n -r $rate -c 2 -b 16 -e signed "$work/intro.raw" synth 2 sine 330 sine 440 vol 0.4
sox -R -n -r $rate -c 2 -b 16 -e signed "$work/loop.raw" synth 6 sine 523 sine 659 tremolo 3 vol 0.4
mkdir "$work/cat"
cat "$work/intro.raw" "$work/loop.raw" >"$work/cat/music.dat"
intro=$(stat -c %s "$work/intro.raw")
loop=$(stat -c %s "$work/loop.raw")
printf '[Bench]\nPATH=music.dat\nSAMPLE=%d\nCHANNEL=2\nBIT=16\nBGM=piece,0,%d,%d,%d\n' \
  $rate "$intro" "$intro" "$loop" >"$work/cat/Veltrano.ini"
{
  cat "$work/intro.raw"
  for ((i = 0; i < (seconds + 2 * settle) / 6 + 2; ++i)); do cat "$work/loop.raw"; done
} >"$work/stream.raw"
sox -R -t raw -r $rate -c 2 -b 16 -e signed "$work/stream.raw" "$work/stream.wav"

# A private runtime: the servers, their clients and the recorder meet there.
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
unset VELTRANO_OUTPUT

start_pipewire() {
  local address
  address=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$work/bus" |
    { read -r a; read -r p; echo "$a $p"; })
  export DBUS_SESSION_BUS_ADDRESS=${address% *}
  pids+=("${address#* }")
  pipewire >/dev/null 2>&1 & pids+=($!)
  sleep 1
  wireplumber >/dev/null 2>&1 & pids+=($!)
  sleep 1.5
  pipewire-pulse >/dev/null 2>&1 & pids+=($!)
  wait_for_pulse
  pactl load-module module-null-sink sink_name=rec format=s16le rate=$rate channels=2 >/dev/null
  pactl set-default-sink rec
}

start_pulseaudio() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
    --load="module-null-sink sink_name=rec format=s16le rate=$rate channels=2" \
    --load=module-native-protocol-unix >/dev/null 2>&1 & pids+=($!)
  wait_for_pulse
  pactl set-default-sink rec
}

wait_for_pulse() {
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return; sleep 0.1; done
  echo "the sound server did not answer" >&2
  exit 1
}

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }

# CPU in % of a core and wake-ups per second of a command playing.
load_of() {
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep $settle
  local c0 s0 c1 s1
  c0=$(cpu_ticks $pid); s0=$(switches $pid)
  sleep "$seconds"
  c1=$(cpu_ticks $pid); s1=$(switches $pid)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  awk -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v t="$ticks" -v d="$seconds" \
    'BEGIN { printf "%.2f %.0f\n", 100 * c / t / d, s / d }'
}

# Milliseconds from the command's start to its first frame at the monitor.
first_frame_ms() {
  local rec=$work/first.raw
  parec -d rec.monitor --format=s16le --rate=$rate --channels=2 --raw --latency-msec=10 >"$rec" &
  local recorder=$!
  for _ in $(seq 200); do [[ -s $rec ]] && break; sleep 0.01; done
  sleep 0.3
  local before
  before=$(stat -c %s "$rec")
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep 1.5
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  kill $recorder 2>/dev/null || true
  wait $recorder 2>/dev/null || true
  od -An -v -t x4 -w4 -j "$before" "$rec" | awk -v r=$rate '$1 != "00000000" { printf "%.1f\n", 1000 * (NR - 1) / r; found = 1; exit }
    END { if (!found) print "-" }' || true # od ends on a closed pipe once the frame is found
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }

compare() {
  local server=$1 reference=$2
  shift 2
  local ours theirs
  ours=$(load_of "$cli" play -C "$work/cat" 0 0 --mode loop)
  theirs=$(load_of "$@")
  local ours_first theirs_first
  ours_first=$(for ((i = 0; i < runs; ++i)); do first_frame_ms "$cli" play -C "$work/cat" 0 0 --mode loop; done | median)
  theirs_first=$(for ((i = 0; i < runs; ++i)); do first_frame_ms "$@"; done | median)
  read -r oc ow <<<"$ours"
  read -r tc tw <<<"$theirs"
  printf '%-10s %-9s CPU %6s %% / %6s %%  ratio %s   wake-ups/s %5s / %5s   first frame %s ms / %s ms  ratio %s\n' \
    "$server" "$reference" "$oc" "$tc" "$(awk -v a="$oc" -v b="$tc" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')" \
    "$ow" "$tw" "$ours_first" "$theirs_first" \
    "$(awk -v a="$ours_first" -v b="$theirs_first" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s each, first frame median of $runs"
echo "server     reference  veltrano-cli / reference"
start_pipewire
compare PipeWire pw-play pw-play "$work/stream.wav"
stop_all
rm -rf "${XDG_RUNTIME_DIR:?}"/* 2>/dev/null || true
mkdir -p "$HOME"
start_pulseaudio
compare PulseAudio paplay paplay "$work/stream.wav"
stop_all
