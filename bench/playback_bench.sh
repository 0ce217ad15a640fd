#!/usr/bin/env bash
# CPU time and wake-ups of `veltrano-cli play` over 60 s of 44.1 kHz stereo
# (a 10 s intro, then a 10 s loop played five times by the device), against
# `aplay` of the same 60 s stream, both into PulseAudio's null sink through
# ALSA's pulse plugin: a sink in real time without a sound card. Before timing,
# the piece is played into a capture file and compared with the stream sox
# makes of the same intro and loop.
#   bench/playback_bench.sh
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
stop_server() { pulseaudio --kill 2>/dev/null || true; }
trap 'stop_server; rm -rf "$work"' EXIT

# The piece: two synthesised chords as raw 16-bit stereo, behind a header the
# catalogue skips, as in a game's data file.
raw=(-t raw -r 44100 -c 2 -b 16 -e signed-integer)
sox -n "${raw[@]}" "$work/intro.raw" synth 10 sine 440 sine 554 vol 0.4
sox -n "${raw[@]}" "$work/loop.raw" synth 10 sine 330 sine 415 vol 0.4
intro=$(stat -c %s "$work/intro.raw")
loop=$(stat -c %s "$work/loop.raw")
{ head -c 4096 /dev/zero; cat "$work/intro.raw" "$work/loop.raw"; } >"$work/bgm.dat"
cat >"$work/Veltrano.ini" <<INI
[Bench]
PATH=bgm.dat
SAMPLE=44100
CHANNEL=2
BIT=16
BGM=Sixty seconds, 4096, $intro, $((4096 + intro)), $loop
INI
sox "${raw[@]}" "$work/intro.raw" "${raw[@]}" "$work/loop.raw" "${raw[@]}" "$work/loop.raw" \
  "${raw[@]}" "$work/loop.raw" "${raw[@]}" "$work/loop.raw" "${raw[@]}" "$work/loop.raw" "$work/expected.wav"

# 1. What reaches ALSA is the stream sox makes: through the file plugin.
cat >"$work/capture.conf" <<CONF
pcm.!default { type file slave.pcm { type null } file "$work/capture.wav" format "wav" }
CONF
ALSA_CONFIG_PATH=$work/capture.conf "$cli" play -C "$work" 0 0 --loops 5 2>/dev/null
sox "$work/capture.wav" -t raw "$work/capture.raw"
sox "$work/expected.wav" -t raw "$work/expected.raw"
if cmp -s "$work/capture.raw" "$work/expected.raw"; then
  echo "capture: identical to sox's intro + loop x5 ($(stat -c %s "$work/capture.raw") bytes, $(soxi -D "$work/capture.wav") s)"
else
  echo "capture: DIFFERS from sox's intro + loop x5" >&2
  exit 1
fi

# 2. The real-time sink.
pulseaudio -n --daemonize=yes --exit-idle-time=-1 --load="module-null-sink" \
  --load="module-native-protocol-unix" --load="module-always-sink" 2>/dev/null
for _ in $(seq 50); do pulseaudio --check 2>/dev/null && break; sleep 0.1; done
pulseaudio --check

# Voluntary plus involuntary context switches of one thread.
switches() {
  awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "/proc/$1/task/$2/status" 2>/dev/null || echo 0
}

# Runs a command under bash's `time`, samples the wake-ups of the thread
# named $2 (or the main thread) between 5 s and 55 s, prints one line.
measure() {
  local name=$1 thread=$2
  shift 2
  bash -c 'TIMEFORMAT="%U %S %R"; time "$@" >/dev/null 2>&1' _ "$@" 2>"$work/time" &
  local shell=$! child="" tid="" w1 w2
  for _ in $(seq 50); do
    child=$(cat "/proc/$shell/task/$shell/children" 2>/dev/null | awk '{print $1}')
    [[ -n $child ]] && break
    sleep 0.1
  done
  sleep 5
  tid=$child
  if [[ -n $thread ]]; then
    for task in /proc/"$child"/task/*; do
      [[ $(cat "$task/comm") == "$thread" ]] && tid=${task##*/}
    done
  fi
  w1=$(switches "$child" "$tid")
  sleep 50
  w2=$(switches "$child" "$tid")
  wait "$shell"
  read -r user sys real <"$work/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
  printf '%-34s cpu %6.3f s (user %s, sys %s)  wall %6.2f s  wake-ups %5.1f/s\n' \
    "$name" "$cpu" "$user" "$sys" "$real" "$(awk -v a="$w1" -v b="$w2" 'BEGIN { print (b - a) / 50 }')"
  last_cpu=$cpu
}

echo "60 s of 44.1 kHz stereo into PulseAudio's null sink (wake-ups: the feeding thread)"
measure "veltrano-cli play (loop x5)" veltrano-wave "$cli" play -C "$work" 0 0 --loops 5
veltrano_cpu=$last_cpu
measure "aplay (the same 60 s stream)" "" aplay -q -t raw -f S16_LE -c 2 -r 44100 "$work/expected.raw"
aplay_cpu=$last_cpu
awk -v v="$veltrano_cpu" -v a="$aplay_cpu" 'BEGIN { printf "CPU ratio veltrano-cli / aplay: %.2f\n", (a > 0 ? v / a : 0) }'
