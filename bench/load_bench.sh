#!/usr/bin/env bash
# Load time of a 50 MB piece (a 10 MB intro and a 40 MB loop of 44.1 kHz
# 16-bit stereo behind a 4 KiB header, as in a game's data file) chosen in the
# real player window, against `dd` reading the same bytes, with hyperfine.
# The player's load is its run with the choice less its run without one
# (start-up and ending alike); the data file is in the page cache for all.
#   bench/load_bench.sh [RUNS]
# Bench hook: bench/player_bench_driver.cpp runs the player dialog offscreen,
# chooses the piece through the layer's test hooks and ends the dialog once
# the piece has started. ALSA's default is its null device here: the sound
# output is not what is timed. Uses the build in $VELTRANO_BUILD_DIR
# (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

runs=${1:-30}
veltrano_bench_build veltrano-player-bench-driver
driver=$build/bench/veltrano-player-bench-driver

veltrano_bench_work

header=4096 intro=$((10 * 1024 * 1024)) loop=$((40 * 1024 * 1024))
{ head -c "$header" /dev/zero; head -c $((intro + loop)) /dev/urandom; } >"$work/bgm.dat"
cat >"$work/Veltrano.ini" <<INI
[Load]
PATH=bgm.dat
SAMPLE=44100
CHANNEL=2
BIT=16
BGM=Fifty megabytes, $header, $intro, $((header + intro)), $loop
INI
printf 'pcm.!default { type null }\n' >"$work/null.conf"
export ALSA_CONFIG_PATH=$work/null.conf QT_QPA_PLATFORM=offscreen

# The choice must load and start without a message before it is timed.
(cd "$work" && "$driver" load 0 0 >/dev/null)

cd "$work"
hyperfine --warmup 3 --runs "$runs" --export-json "$work/result.json" --export-markdown "$work/result.md" \
  -n 'Veltrano: start, load, end' "$driver load 0 0 >>$work/loads.txt" \
  -n 'Veltrano: start, end' "$driver none" \
  -n 'dd (the same bytes)' "dd if=bgm.dat of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip=$header count=$((intro + loop)) status=none"
cat "$work/result.md"
# Medians: a busy machine now and then stalls one run of any of them.
read -r with without dd < <(gawk '/"median":/ { gsub(/[",]/, ""); printf "%s ", $2 * 1000 } END { print "" }' \
  "$work/result.json")
# The load timed inside the player as well, from the request to the start it
# posts (device reopened, both segments read, buffers prepared).
inside=$(sort -n "$work/loads.txt" | gawk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
gawk -v with="$with" -v without="$without" -v dd="$dd" -v inside="$inside" 'BEGIN {
  printf "medians: dd %.1f ms; Veltrano load %.1f ms (run with a choice less run without), %.1f ms inside\n",
    dd, with - without, inside
  printf "load / dd = %.2f x from outside, %.2f x inside (target <= 1.2 x)\n", (with - without) / dd, inside / dd }'
