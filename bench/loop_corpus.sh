#!/usr/bin/env bash
# The loop finder on real game music: rips cut from the soundtracks Debian
# packages (intro ‖ loop × 2 or 3 ‖ a fade of the loop's start, or the
# music's own continuation), at random points drawn from a seed, through
# Ogg Vorbis q5, MP3 192 kbit/s or Opus 96 kbit/s by each codec's own tools
# and decoded back to 44.1 kHz 16-bit stereo WAV. The truth is the cut,
# moved by the codec's delay as measured on each rip. Prints a line per rip
# and the table: found (exit 0, start within 100 frames, length within 4),
# unsure (exit 1), confidently wrong (exit 0 and off), frames off, time and
# peak memory against the file.
#   bench/loop_corpus.sh [RIPS] [SEED]
# The rips are kept in $VELTRANO_CORPUS_DIR (default build/loop-corpus) and
# made only once per seed and count; later runs only search them again.
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

rips=${1:-42}
seed=${2:-26}
veltrano_bench_build veltrano-cli veltrano-wav-offset
cli=$build/app/veltrano-cli
offset=$build/bench/veltrano-wav-offset
corpus=${VELTRANO_CORPUS_DIR:-$build/loop-corpus}/seed$seed-$rips
mkdir -p "$corpus"
rate=44100

# The soundtracks, each decoded once to 44.1 kHz 16-bit stereo.
sources() {
  ls /usr/share/hyperrogue/music/*.ogg /usr/share/games/asc/music/*.mp3 \
    /usr/share/scummvm/drascula/audio/*.ogg /usr/share/planetblupi/music/*.ogg 2>/dev/null
}
decode_source() { # FILE OUT.wav
  local tmp=$corpus/src.tmp.wav
  case $1 in
  *.ogg) oggdec -Q -o "$tmp" "$1" ;;
  *.mp3) mpg123 -q -w "$tmp" "$1" ;;
  esac
  sox -R "$tmp" -r $rate -c 2 -b 16 "$2"
  rm -f "$tmp"
}

# Through a codec and back: vorbis, mp3 or opus.
round_trip() { # CODEC IN.wav OUT.wav
  local coded=$corpus/coded.tmp
  case $1 in
  vorbis) oggenc -Q -q 5 -o "$coded" "$2" && oggdec -Q -o "$3" "$coded" ;;
  mp3) lame --quiet -b 192 "$2" "$coded" && lame --quiet --decode "$coded" "$3" ;;
  opus) opusenc --quiet --bitrate 96 "$2" "$coded" && opusdec --quiet --rate $rate "$coded" "$3" ;;
  esac
  rm -f "$coded"
}

make_corpus() {
  local list=$corpus/rips.tsv
  [[ -s $list ]] && return 0
  mkdir -p "$corpus/src"
  local -a files=()
  local f n=0
  for f in $(sources); do
    local wav=$corpus/src/$n.wav
    [[ -s $wav ]] || decode_source "$f" "$wav"
    # A rip needs a loop of 15 s and room after it.
    if (($(soxi -s "$wav") >= 25 * rate)); then
      files+=("$wav")
    fi
    n=$((n + 1))
  done
  ((${#files[@]} > 0)) || { echo "no soundtrack installed (see debian-packages.txt, use bench)" >&2; exit 1; }
  echo "cutting $rips rips from ${#files[@]} soundtracks (seed $seed)" >&2
  local tmp=$list.tmp
  : >"$tmp"
  local i
  for ((i = 0; i < rips; ++i)); do
    local codecs=(vorbis mp3 opus)
    local codec=${codecs[i % 3]}
    local src=${files[$(((i * 7 + seed) % ${#files[@]}))]}
    local length
    length=$(soxi -s "$src")
    # intro 0-90 s, loop 15-150 s, both within the track with 8 s after.
    read -r intro period passes ending < <(awk -v seed="$seed" -v i="$i" -v len="$length" -v r=$rate 'BEGIN {
      # One sequence for the corpus, four draws a rip.
      srand(seed)
      for (k = 0; k < 4 * i; ++k) rand()
      maxp = len - 8 * r; if (maxp > 150 * r) maxp = 150 * r
      p = int(15 * r + rand() * (maxp - 15 * r))
      maxi = len - 8 * r - p; if (maxi > 90 * r) maxi = 90 * r
      i = int(rand() * maxi)
      printf "%d %d %d %s\n", i, p, (rand() < 0.5 ? 2 : 3), (rand() < 0.5 ? "fade" : "continue")
    }')
    local name
    name=$(printf 'rip%02d-%s' "$i" "$codec")
    local w=$corpus/work
    mkdir -p "$w"
    sox -R "$src" "$w/head.wav" trim 0s "$((intro + period))s"
    sox -R "$src" "$w/loop.wav" trim "${intro}s" "${period}s"
    if [[ $ending == fade ]]; then
      sox -R "$w/loop.wav" "$w/end.wav" trim 0 6 fade t 0 6 6
    else
      sox -R "$src" "$w/end.wav" trim "$((intro + period))s" 8
    fi
    local parts=("$w/head.wav")
    local p
    for ((p = 1; p < passes; ++p)); do parts+=("$w/loop.wav"); done
    sox -R "${parts[@]}" "$w/end.wav" "$w/rip.wav"
    round_trip "$codec" "$w/rip.wav" "$corpus/$name.wav"
    local delay
    delay=$("$offset" "$w/rip.wav" "$corpus/$name.wav")
    printf '%s\t%s\t%d\t%d\t%d\t%s\t%d\t%s\n' "$name" "$codec" "$((intro + delay))" "$period" "$passes" "$ending" \
      "$delay" "$(basename "$src")" >>"$tmp"
    echo "$name: intro $intro + delay $delay, loop $period, $passes passes, $ending" >&2
    rm -rf "$w"
  done
  mv "$tmp" "$list"
}

make_corpus

# name codec truth-start truth-period found-start found-period exit seconds kB bytes
results=$corpus/results.tsv
: >"$results"
while IFS=$'\t' read -r name codec start period _; do
  file=$corpus/$name.wav
  out=$( { /usr/bin/time -f 'TIME %e %M' "$cli" find-loop --json "$file" 2>&1; echo "EXIT $?"; } || true)
  status=$(sed -n 's/^EXIT //p' <<<"$out")
  read -r secs kb < <(sed -n 's/^TIME //p' <<<"$out")
  s=$(sed -n 's/.*"frames":{"intro":\([0-9]*\),"loop":\([0-9]*\)}.*/\1 \2/p' <<<"$out")
  [[ -n $s ]] || s=$(sed -n 's/.*best candidate: intro \([0-9]*\) frames, loop \([0-9]*\) frames.*/\1 \2/p' <<<"$out")
  [[ -n $s ]] || s="- -"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$codec" "$start" "$period" "$s" "$status" "$secs" "$kb" \
    "$(stat -c %s "$file")" | tr ' ' '\t' >>"$results"
done <"$corpus/rips.tsv"

awk -F'\t' '
  function abs(x) { return x < 0 ? -x : x }
  {
    right = $5 != "-" && abs($5 - $3) <= 100 && abs($6 - $4) <= 4
    verdict = $7 == 0 ? (right ? "found" : "WRONG") : (right ? "unsure (right)" : "unsure")
    off = $5 == "-" ? "-" : sprintf("%+d/%+d", $5 - $3, $6 - $4)
    printf "%-14s truth %8d %8d  got %8s %8s  %-15s off %-14s %5.2f s %5.2f x file\n", $1, $3, $4, $5, $6, verdict, off, $8, $9 * 1024 / $10
    n[$2]++; all++
    if ($7 == 0 && right) { f[$2]++; F++ } else if ($7 == 0) { w[$2]++; W++ } else { u[$2]++; U++ }
    if ($8 > maxt) maxt = $8
    m = $9 * 1024 / $10; if (m > maxm) maxm = m
    if ($7 == 0 && right) { if (abs($5 - $3) > maxoff) maxoff = abs($5 - $3) }
  }
  END {
    printf "\n%-8s %5s %7s %7s %7s\n", "codec", "rips", "found", "unsure", "wrong"
    for (c in n) printf "%-8s %5d %7d %7d %7d\n", c, n[c], f[c], u[c], w[c]
    printf "%-8s %5d %7d %7d %7d\n", "all", all, F, U, W
    printf "found = %.1f %%\nconfidently wrong = %d\nlargest start off when found = %d frames\nslowest = %.2f s\nlargest peak memory / file = %.2f\n", 100 * F / all, W, maxoff, maxt, maxm
  }' "$results"
