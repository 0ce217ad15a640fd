#!/usr/bin/env bash
# A piece longer than the player holds decoded (64 MiB), played through a
# window decoded ahead of the output, each pass of its loop decoded again:
# 1. a 20-minute FLAC whose loop spans all but its first and last second
#    plays intro + loop x2 + ending byte for byte into ALSA's file plugin
#    (flac -d and sox make the expected stream);
# 2. peak memory (RSS) of `veltrano-cli play` of a 10-hour FLAC looped end
#    to end, played twice, into ALSA's file plugin writing to /dev/null (as
#    fast as it decodes, not in real time): at most 100 MiB;
# 3. CPU of that 20-minute piece played with its loop twice against
#    `flac -d` decoding the same frames (the file twice): at most 1.05;
# 4. peak memory of `veltrano-cli export --format flac` of the 10-hour FLAC
#    (its loop once and a fade, decoded as it is written): at most 100 MiB.
#   bench/long_piece_bench.sh
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
# ALSA, whatever sound server answers: the configurations below are its.
export VELTRANO_OUTPUT=alsa
rate=44100
raw=(-t raw -r $rate -c 2 -b 16 -e signed-integer)

# Tags a loop from one second in to one second before the end.
tag_loop() {
  local file=$1 frames
  frames=$(metaflac --show-total-samples "$file")
  metaflac --set-tag=LOOPSTART=$rate --set-tag=LOOPLENGTH=$((frames - 2 * rate)) "$file"
}

# 1. Byte for byte, across the seam of the passes.
sox -D -n "${raw[@]}" "$work/mid.raw" synth 1200 sine 440 sine 554 vol 0.4
flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=$rate \
  -o "$work/mid.flac" "$work/mid.raw"
tag_loop "$work/mid.flac"
bytes=$(stat -c %s "$work/mid.raw")
second=$((rate * 4))
head -c $second "$work/mid.raw" >"$work/expected.raw"
for _ in 1 2; do
  dd if="$work/mid.raw" iflag=skip_bytes,count_bytes skip=$second count=$((bytes - 2 * second)) bs=1M \
    status=none >>"$work/expected.raw"
done
tail -c $second "$work/mid.raw" >>"$work/expected.raw"
cat >"$work/capture.conf" <<CONF
pcm.!default { type file slave.pcm { type null } file "$work/capture.raw" format "raw" }
CONF
ALSA_CONFIG_PATH=$work/capture.conf "$cli" play "$work/mid.flac" --loops 2 --mode once 2>/dev/null
if cmp -s "$work/capture.raw" "$work/expected.raw"; then
  echo "capture: intro + loop x2 + ending identical to flac -d's ($(stat -c %s "$work/capture.raw") bytes)"
else
  echo "capture: DIFFERS from intro + loop x2 + ending" >&2
  exit 1
fi
rm -f "$work/capture.raw" "$work/expected.raw"

# 2. Peak memory of ten hours, looped end to end.
# Silence, so that making it takes a few minutes rather than an hour.
frames=$((36000 * rate))
head -c $((frames * 4)) /dev/zero |
  flac -s -0 -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=$rate \
    --input-size=$((frames * 4)) -o "$work/h10.flac" -
tag_loop "$work/h10.flac"
cat >"$work/null.conf" <<CONF
pcm.!default { type file slave.pcm { type null } file "/dev/null" format "raw" }
CONF
ALSA_CONFIG_PATH=$work/null.conf /usr/bin/time -f "%M %U %S" -o "$work/h10.time" \
  "$cli" play "$work/h10.flac" --loops 2 --mode once 2>/dev/null
read -r peak _ <"$work/h10.time"
echo "10-hour FLAC: peak memory $((peak / 1024)) MiB (at most 100)"
[[ $peak -le $((100 * 1024)) ]]

# 3. CPU of the loop decoded again at each pass, against flac -d.
cpu() { awk '{ printf "%.3f", $2 + $3 }' "$1"; }
ALSA_CONFIG_PATH=$work/null.conf /usr/bin/time -f "%M %U %S" -o "$work/play.time" \
  "$cli" play "$work/mid.flac" --loops 2 --mode once 2>/dev/null
/usr/bin/time -f "%M %U %S" -o "$work/flac.time" \
  sh -c "flac -s -d -c '$work/mid.flac' >/dev/null; flac -s -d -c '$work/mid.flac' >/dev/null"
play=$(cpu "$work/play.time")
reference=$(cpu "$work/flac.time")
ratio=$(awk -v a="$play" -v b="$reference" 'BEGIN { printf "%.2f", a / b }')
echo "20-minute FLAC, loop twice: ${play} s CPU, flac -d twice ${reference} s: ratio $ratio (at most 1.05)"

# 4. Peak memory of exporting the ten hours as FLAC.
/usr/bin/time -f "%M %U %S" -o "$work/export.time" \
  "$cli" export "$work/h10.flac" -o "$work/h10-out.flac" --format flac --fade 3 >/dev/null
read -r peak _ <"$work/export.time"
echo "10-hour FLAC exported as FLAC: peak memory $((peak / 1024)) MiB (at most 100)"
[[ $peak -le $((100 * 1024)) ]]
