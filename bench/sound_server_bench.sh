#!/usr/bin/env bash
# The player on desktops' sound servers, side by side with the servers' own
# players: `veltrano-cli play` looping a piece (48 kHz 16-bit stereo, a 2 s
# intro and a 6 s loop, the sink's own rate) together with `pw-play` of the
# same stream on a private PipeWire, then with `paplay` on a private
# PulseAudio. Both play at once, so that both run at the quantum the server
# chose for the two. For each server:
#   CPU     time on a core (all threads' run time) per second, over SECONDS
#           once both play; and the ratio of the two in each run.
#   wake-ups  context switches per second, over the same SECONDS, with the
#           threads that make them (one run).
#   first frame  milliseconds from the start of each command, alone, to its
#           first frame heard at the null sink's monitor.
#   pause   milliseconds from the space key typed on veltrano-cli's terminal
#           to its last frame heard (the recorder's own lag included).
# Each figure is the median of RUNS, with the smallest and the largest.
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
ours=("$cli" play -C "$work/cat" 0 0 --mode loop)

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

# Nanoseconds on a core and context switches of all threads of a process.
usage_of() {
  awk 'FILENAME ~ /schedstat$/ { ns += $1; next } /ctxt_switches/ { n += $2 } END { printf "%d %d\n", ns, n }' \
    /proc/"$1"/task/*/schedstat /proc/"$1"/task/*/status
}

# Context switches by thread name: "NAME COUNT" lines.
switches_by_thread() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s %s\n' "$(tr ' ' _ <"$task/comm")" "$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$task/status")"
  done | awk '{ n[$1] += $2 } END { for (t in n) print t, n[t] }' | sort
}

# Per second between two "NAME COUNT" lists, busiest first, on one line.
thread_rates() {
  awk -v d="$seconds" 'NR == FNR { a[$1] = $2; next } { r = ($2 - a[$1]) / d; if (r >= 0.5) printf "%.0f %s\n", r, $1 }' \
    "$1" "$2" | sort -rn | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 } END { print "" }'
}

# One run of both commands at once: "OURS_CPU THEIRS_CPU RATIO OURS_WAKEUPS
# THEIRS_WAKEUPS" (CPU in % of a core, wake-ups per second); with a fourth
# argument, the threads' wake-ups into files named after it.
side_by_side() {
  "${ours[@]}" </dev/null >/dev/null 2>&1 &
  local a=$!
  "$@" </dev/null >/dev/null 2>&1 &
  local b=$!
  sleep $settle
  local a0 b0 a1 b1
  switches_by_thread $a >"$work/a0"; switches_by_thread $b >"$work/b0"
  a0=$(usage_of $a); b0=$(usage_of $b)
  sleep "$seconds"
  a1=$(usage_of $a); b1=$(usage_of $b)
  switches_by_thread $a >"$work/a1"; switches_by_thread $b >"$work/b1"
  kill $a $b 2>/dev/null; wait $a $b 2>/dev/null || true
  awk -v a0="$a0" -v a1="$a1" -v b0="$b0" -v b1="$b1" -v d="$seconds" 'BEGIN {
    split(a0, x); split(a1, y); split(b0, u); split(b1, v)
    oc = (y[1] - x[1]) / d / 1e7; tc = (v[1] - u[1]) / d / 1e7
    printf "%.3f %.3f %s %.1f %.1f\n", oc, tc, (tc > 0 ? sprintf("%.2f", oc / tc) : "-"), (y[2] - x[2]) / d, (v[2] - u[2]) / d }'
}

recorder=
record() {
  parec -d rec.monitor --format=s16le --rate=$rate --channels=2 --raw --latency-msec=10 >"$1" &
  recorder=$!
  for _ in $(seq 200); do [[ -s $1 ]] && break; sleep 0.01; done
  sleep 0.3
}
stop_recording() {
  kill $recorder 2>/dev/null || true
  wait $recorder 2>/dev/null || true
}

# Milliseconds from the command's start to its first frame at the monitor.
first_frame_ms() {
  local rec=$work/first.raw
  record "$rec"
  local before
  before=$(stat -c %s "$rec")
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep 1.5
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  stop_recording
  od -An -v -t x4 -w4 -j "$before" "$rec" | awk -v r=$rate '$1 != "00000000" { printf "%.1f\n", 1000 * (NR - 1) / r; found = 1; exit }
    END { if (!found) print "-" }' || true # od ends on a closed pipe once the frame is found
}

# Milliseconds from the space key, typed on veltrano-cli's terminal while it
# plays, to the last frame heard after it. The terminal is `script`'s, and
# the key goes in through a pipe it reads.
pause_ms() {
  local rec=$work/pause.raw keys=$work/keys
  rm -f "$keys"
  mkfifo "$keys"
  record "$rec"
  script -qfec "${ours[*]@Q}" /dev/null <"$keys" >/dev/null 2>&1 &
  local pid=$!
  exec {input}>"$keys"
  sleep 1.5
  local before
  before=$(stat -c %s "$rec")
  printf ' ' >&$input
  sleep 1
  printf 'q' >&$input
  exec {input}>&-
  wait $pid 2>/dev/null || true
  stop_recording
  od -An -v -t x4 -w4 -j "$before" "$rec" |
    awk -v r=$rate '$1 != "00000000" { last = NR } END { print (last ? sprintf("%.1f", 1000 * last / r) : "-") }'
}

# "median (smallest–largest)" of the numbers on stdin; "-" stands for none.
spread() {
  grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END {
    if (!NR) { print "-"; exit }
    printf "%s (%s–%s)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

column_of() { awk -v c="$1" '{ print $c }' "$2"; }

compare() {
  local server=$1 reference=$2
  shift 2
  local runs_file=$work/runs
  : >"$runs_file"
  for ((i = 0; i < runs; ++i)); do side_by_side "$@" >>"$runs_file"; done
  echo "$server, veltrano-cli and $reference at once:"
  printf '  CPU %% of a core   %s / %s   ratio %s\n' "$(column_of 1 "$runs_file" | spread)" \
    "$(column_of 2 "$runs_file" | spread)" "$(column_of 3 "$runs_file" | spread)"
  printf '  wake-ups/s        %s / %s\n' "$(column_of 4 "$runs_file" | spread)" "$(column_of 5 "$runs_file" | spread)"
  printf '  threads (last)    %s / %s\n' "$(thread_rates "$work/a0" "$work/a1")" "$(thread_rates "$work/b0" "$work/b1")"
  local ours_first theirs_first
  ours_first=$(for ((i = 0; i < runs; ++i)); do first_frame_ms "${ours[@]}"; done)
  theirs_first=$(for ((i = 0; i < runs; ++i)); do first_frame_ms "$@"; done)
  local ratio
  ratio=$(awk -v a="$(spread <<<"$ours_first" | cut -d' ' -f1)" -v b="$(spread <<<"$theirs_first" | cut -d' ' -f1)" \
    'BEGIN { print (b > 0 ? sprintf("%.2f", a / b) : "-") }')
  printf '  first frame ms    %s / %s   ratio of medians %s\n' "$(spread <<<"$ours_first")" \
    "$(spread <<<"$theirs_first")" "$ratio"
  printf '  pause ms          %s\n' "$(for ((i = 0; i < runs; ++i)); do pause_ms; done | spread)"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s each, median (smallest–largest) of $runs;" \
  "veltrano-cli / reference"
start_pipewire
compare PipeWire pw-play pw-play "$work/stream.wav"
stop_all
rm -rf "${XDG_RUNTIME_DIR:?}"/* 2>/dev/null || true
mkdir -p "$HOME"
start_pulseaudio
compare PulseAudio paplay paplay "$work/stream.wav"
stop_all
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
