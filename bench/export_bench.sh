#!/usr/bin/env bash
# One-file export of a 60 s piece (44.1 kHz, 16-bit stereo) with the loop
# written 5 times and a 5 s fade-out, timed side by side against
#   cat  writing a file of the same length (the I/O bound), and
#   sox  doing the same job (repeat, trim, fade);
# then the same export and cat on a loop-mounted XFS image, a file system
# that can share extents (skipped where no image can be mounted), and the
# peak memory of an export refused for a RIFF size beyond 4 GB.
#   bench/export_bench.sh [SECONDS]
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first;
# works in $BENCH_DIR (default a fresh temporary directory).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

seconds=${1:-60}
veltrano_bench_build veltrano-cli
cli=$build/app/veltrano-cli

veltrano_bench_work
xfs=$work/xfs
cleanup() {
  mountpoint -q "$xfs" 2>/dev/null && umount "$xfs"
  rm -rf "$work"
}
trap cleanup EXIT

rate=44100 loops=5 fade=5
loop_bytes=$((seconds * rate * 4))
fade_bytes=$((fade * rate * 4))
(( fade_bytes > loop_bytes )) && fade_bytes=$loop_bytes
file_bytes=$((44 + loops * loop_bytes + fade_bytes))

# Noise, so that nothing compresses or short-cuts.
head -c "$loop_bytes" /dev/urandom >"$work/loop.raw"
printf '[Bench]\nPATH=loop.raw\nSAMPLE=%d\nCHANNEL=2\nBIT=16\nBGM=Piece,0,0,0,%d\n' "$rate" "$loop_bytes" \
  >"$work/Veltrano.ini"
head -c "$file_bytes" /dev/urandom >"$work/same-length.bin"
sox -t raw -r "$rate" -e signed -b 16 -c 2 "$work/loop.raw" "$work/loop.wav"
total=$((loops * seconds + fade))

# Each side must do the whole job: check the outputs before timing.
"$cli" export -C "$work" 0 0 --loops "$loops" --fade "$fade" -o out.wav >/dev/null
sox -D "$work/loop.wav" "$work/sox.wav" repeat "$loops" trim 0 "$total" fade t 0 "$total" "$fade"
for f in out.wav sox.wav; do
  size=$(stat -c %s "$work/$f")
  [[ $size -eq $file_bytes ]] || { echo "$f holds $size bytes, expected $file_bytes" >&2; exit 1; }
done
echo "piece: $seconds s loop, $loop_bytes bytes; output $file_bytes bytes"

# Every run writes a fresh file: replacing one costs the file system the same
# flush for every side, and only adds noise.
hyperfine --warmup 3 --min-runs 30 \
  --prepare "rm -f $work/out.wav" --prepare "rm -f $work/cat.bin" --prepare "rm -f $work/sox.wav" \
  --export-markdown "$work/result.md" --export-json "$work/result.json" \
  -n 'veltrano-cli export' "$cli export -C $work 0 0 --loops $loops --fade $fade -o out.wav" \
  -n 'cat (same bytes)' "cat $work/same-length.bin >$work/cat.bin" \
  -n 'sox repeat+fade' "sox -D $work/loop.wav $work/sox.wav repeat $loops trim 0 $total fade t 0 $total $fade"
cat "$work/result.md"
gawk '/"mean":/ { gsub(/[",]/, ""); mean[n++] = $2 }
      END { printf "export / cat = %.2f x   sox / cat = %.2f x   sox / export = %.2f x\n",
                   mean[0] / mean[1], mean[2] / mean[1], mean[2] / mean[0] }' "$work/result.json"

if [[ -x /usr/bin/time ]]; then
  rss=$(/usr/bin/time -f %M "$cli" export -C "$work" 0 0 --loops "$loops" --fade "$fade" -o out.wav 2>&1 >/dev/null)
  echo "veltrano-cli export peak memory: $rss KiB (loop $((loop_bytes / 1024)) KiB, fade copy $((fade_bytes / 1024)) KiB)"
  # Intro and loop of 2 GiB - 1 each on a 100 KB file: refused at once.
  mkdir "$work/huge"
  head -c 100000 /dev/urandom >"$work/huge/bgm.dat"
  printf '[Huge]\nPATH=bgm.dat\nSAMPLE=44100\nCHANNEL=2\nBIT=16\nBGM=H,0,2147483647,2147483647,2147483647\n' \
    >"$work/huge/Veltrano.ini"
  rss=$(/usr/bin/time -f %M "$cli" export -C "$work/huge" 0 0 2>&1 >/dev/null | tail -1 || true)
  echo "failed 4 GB export peak memory: $((rss / 1024)) MiB (target <= 50)"
fi

# The same on XFS, whose extents can be shared: where the kernel can, it
# copies the unchanged bytes without reading them.
if [[ $(id -u) -eq 0 ]] && command -v mkfs.xfs >/dev/null &&
  truncate -s 1G "$work/xfs.img" && mkfs.xfs -q -m reflink=1 "$work/xfs.img" 2>/dev/null &&
  mkdir -p "$xfs" && mount -o loop "$work/xfs.img" "$xfs" 2>/dev/null; then
  cp "$work/loop.raw" "$work/Veltrano.ini" "$work/same-length.bin" "$xfs/"
  "$cli" export -C "$xfs" 0 0 --loops "$loops" --fade "$fade" -o out.wav >/dev/null
  cmp -s "$xfs/out.wav" "$work/out.wav" || { echo "the export on XFS differs" >&2; exit 1; }
  hyperfine --warmup 3 --min-runs 30 \
    --prepare "rm -f $xfs/out.wav" --prepare "rm -f $xfs/cat.bin" \
    --export-markdown "$work/xfs.md" --export-json "$work/xfs.json" \
    -n 'veltrano-cli export (XFS)' "$cli export -C $xfs 0 0 --loops $loops --fade $fade -o out.wav" \
    -n 'cat (same bytes, XFS)' "cat $xfs/same-length.bin >$xfs/cat.bin"
  cat "$work/xfs.md"
  "$cli" export -C "$xfs" 0 0 --loops "$loops" --fade "$fade" -o out.wav >/dev/null
  cat "$xfs/same-length.bin" >"$xfs/cat.bin"
  # Extents are shared only where both offsets fall on block boundaries:
  # cat's copy starts at 0, the WAV's audio at byte 44 of the file.
  shared_export=$(filefrag -v "$xfs/out.wav" 2>/dev/null | grep -c shared || true)
  shared_cat=$(filefrag -v "$xfs/cat.bin" 2>/dev/null | grep -c shared || true)
  gawk -v e="$shared_export" -v c="$shared_cat" '/"mean":/ { gsub(/[",]/, ""); mean[n++] = $2 }
        END { printf "xfs export / cat = %.2f x   (shared extents: export %s, cat %s)\n", mean[0] / mean[1], e, c }' \
    "$work/xfs.json"
else
  echo "xfs export / cat = - (skipped: no loop-mounted XFS image can be made here)"
fi
