#!/usr/bin/env bash
# FLAC and Ogg Vorbis export of a 60 s piece (44.1 kHz, 16-bit stereo) with
# the loop written 5 times and a 5 s fade-out, timed side by side against
#   flac    encoding the WAV export of the same piece at the same level, and
#   oggenc  encoding it at the same quality;
# then the sizes of the three files.
#   bench/formats_bench.sh [SECONDS]
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first;
# works in $BENCH_DIR (default a fresh temporary directory).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

seconds=${1:-60}
veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work

rate=44100 loops=5 fade=5 level=5 quality=6
# Music-like input: a sweep on the left, brown noise on the right, so that
# both encoders meet tones and texture rather than silence or pure noise.
sox -n -r "$rate" -b 16 -c 2 -t raw "$work/loop.raw" synth "$seconds" sine 110-880 brownnoise vol 0.5
loop_bytes=$(stat -c %s "$work/loop.raw")
printf '[Bench]\nPATH=loop.raw\nSAMPLE=%d\nCHANNEL=2\nBIT=16\nBGM=Piece,0,0,0,%d\n' "$rate" "$loop_bytes" \
  >"$work/Veltrano.ini"
export_args="-C $work 0 0 --loops $loops --fade $fade"

# Each side must do the whole job: check the outputs before timing.
"$cli" export $export_args -o out.wav >/dev/null
"$cli" export $export_args --format flac --quality "$level" -o out.flac >/dev/null
"$cli" export $export_args --format ogg --quality "$quality" -o out.ogg >/dev/null
flac -s -f "-$level" -o "$work/cmd.flac" "$work/out.wav"
oggenc -Q -q "$quality" -o "$work/cmd.ogg" "$work/out.wav"
cmp <(flac -s -d -c --force-raw-format --endian=little --sign=signed "$work/out.flac") \
    <(flac -s -d -c --force-raw-format --endian=little --sign=signed "$work/cmd.flac") ||
  { echo "the two FLAC files decode differently" >&2; exit 1; }
echo "piece: $seconds s loop, $loop_bytes bytes; WAV export $(stat -c %s "$work/out.wav") bytes"

hyperfine --warmup 2 --min-runs 10 \
  --export-markdown "$work/flac.md" --export-json "$work/flac.json" \
  -n 'veltrano-cli export --format flac' "$cli export $export_args --format flac --quality $level -o out.flac" \
  -n "flac -$level (same WAV)" "flac -s -f -$level -o $work/cmd.flac $work/out.wav"
cat "$work/flac.md"
hyperfine --warmup 1 --min-runs 5 \
  --export-markdown "$work/ogg.md" --export-json "$work/ogg.json" \
  -n 'veltrano-cli export --format ogg' "$cli export $export_args --format ogg --quality $quality -o out.ogg" \
  -n "oggenc -q $quality (same WAV)" "oggenc -Q -q $quality -o $work/cmd.ogg $work/out.wav"
cat "$work/ogg.md"
# Wall time, and CPU time (user + system), which the machine's load touches less.
ratio() {
  gawk -v key="\"$2\":" '$1 == key { gsub(/[",]/, ""); v[n++] = $2 } END { printf "%.2f", v[0] / v[1] }' "$1"
}
cpu_ratio() {
  gawk '/"user":/ { gsub(/[",]/, ""); c[n++] += $2 } /"system":/ { gsub(/[",]/, ""); c[m++] += $2 }
        END { printf "%.2f", c[0] / c[1] }' "$1"
}
echo "flac export / flac = $(ratio "$work/flac.json" mean) x (CPU $(cpu_ratio "$work/flac.json") x)"
echo "ogg export / oggenc = $(ratio "$work/ogg.json" mean) x (CPU $(cpu_ratio "$work/ogg.json") x)"

echo
echo "| File | Bytes | Share of the WAV |"
echo "|---|---:|---:|"
wav=$(stat -c %s "$work/out.wav")
share() { awk -v s="$(stat -c %s "$work/$1")" -v w="$wav" 'BEGIN { printf "%.1f", 100 * s / w }'; }
for f in out.wav out.flac cmd.flac out.ogg cmd.ogg; do
  printf '| %s | %d | %s %% |\n' "$f" "$(stat -c %s "$work/$f")" "$(share "$f")"
done
echo "sizes: WAV $wav bytes, FLAC $(share out.flac) %, Ogg $(share out.ogg) % of the WAV"
