#!/usr/bin/env bash
# Runs every benchmark and prints one table of ratios. Each ratio is
# measured side by side within its own bench (hyperfine, or paired runs), so
# the machine's load touches both sides alike.
#   bench/run_all.sh [LOG_DIR]
# Each bench's full output is kept in LOG_DIR (default a temporary directory).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
logs=${1:-$(mktemp -d "${TMPDIR:-/tmp}/veltrano-bench.XXXXXX")}
mkdir -p "$logs"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS
run() {
  local name=$1
  shift
  echo "== $name" >&2
  if ! "$here/$name.sh" "$@" >"$logs/$name.log" 2>&1; then
    echo "$name failed; see $logs/$name.log" >&2
  fi
}
run catalogue_bench
run export_bench
run formats_bench
run load_bench
run playback_bench
run loop_cpu_bench
run startup_bench
run find_loop_bench
run check_bench
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The first number after `pattern` on the line that holds it, or "-".
ratio() {
  local log=$logs/$1.log pattern=$2
  [[ -f $log ]] || { echo -; return; }
  awk -v p="$pattern" 'index($0, p) { s = substr($0, index($0, p) + length(p)); if (match(s, /[0-9]+(\.[0-9]+)?/)) { print substr(s, RSTART, RLENGTH); found = 1; exit } }
                       END { if (!found) print "-" }' "$log"
}

# Mean of a hyperfine markdown row, in its own unit, by the command's name.
mean() {
  awk -F'|' -v n="$2" 'index($2, n) == 2 { split($3, m, " "); print m[1]; exit }' "$logs/$1.log" 2>/dev/null
}
catalogue=-
list=$(mean catalogue_bench '`veltrano-cli list`' || true)
awk_mean=$(mean catalogue_bench '`gawk -F,`' || true)
if [[ -n $list && -n $awk_mean ]]; then
  catalogue=$(awk -v a="$list" -v b="$awk_mean" 'BEGIN { printf "%.2f", a / b }')
fi

row() { # measure, ratio, target (largest ratio that meets it)
  local met=-
  [[ $2 != - ]] && met=$(awk -v r="$2" -v t="$3" 'BEGIN { print (r <= t ? "yes" : "NO") }')
  printf '| %-44s | %6s | %6s | %-3s |\n' "$1" "$2" "≤ $3" "$met"
}

echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
echo "Load average before: $load_before; after: $load_after; $((SECONDS - started)) s in all"
echo
echo "| Ratio (lower is better)                      |  value | target | met |"
echo "|----------------------------------------------|-------:|-------:|-----|"
row "export (one file, 5 loops, fade) / cat"   "$(ratio export_bench 'export / cat =')" 1.0
row "the same on XFS (extents can be shared)"  "$(ratio export_bench 'xfs export / cat =')" 1.0
row "export / sox doing the same job"          "$(awk -v r="$(ratio export_bench 'sox / export =')" 'BEGIN { if (r + 0 > 0) printf "%.2f", 1 / r; else print "-" }')" 1.0
row "FLAC export (5 loops, fade) / flac"        "$(ratio formats_bench 'flac export / flac =')" 1.0
row "Ogg export (5 loops, fade) / oggenc"       "$(ratio formats_bench 'ogg export / oggenc =')" 1.0
row "track load of 50 MB / dd, whole process"  "$(ratio load_bench 'load / dd =')" 1.2
row "track load of 50 MB / dd, the load alone"  "$(ratio load_bench 'x from outside,')" 1.2
row "playback CPU, veltrano-cli / aplay"       "$(ratio playback_bench 'CPU ratio veltrano-cli / aplay:')" 0.5
row "loop CPU through the window / aplay"      "$(ratio loop_cpu_bench 'CPU ratio Veltrano / aplay:')" 0.5
row "start-up to first paint / bare Qt dialog" "$(ratio startup_bench 'ratio Veltrano / bare:')" 1.5
row "catalogue read of 10 000 tracks / awk"    "$catalogue" 1.0
row "find-loop of a 5-minute rip, seconds"     "$(ratio find_loop_bench 'find-loop seconds =')" 0.4
row "the same through Ogg (lossy), seconds"    "$(ratio find_loop_bench 'lossy find-loop seconds =')" 2.0
row "find-loop peak memory / file, exact"      "$(ratio find_loop_bench 'exact find-loop peak memory / file =')" 1.2
row "find-loop peak memory / file, lossy"      "$(ratio find_loop_bench 'lossy find-loop peak memory / file =')" 1.2
row "check / list of 10 000 tracks"            "$(ratio check_bench 'check / list =')" 2.0
peak=$(grep -h '^failed 4 GB export peak memory:' "$logs/export_bench.log" 2>/dev/null || true)
[[ -n $peak ]] && { echo; echo "${peak^}"; }
sizes=$(grep -h '^sizes:' "$logs/formats_bench.log" 2>/dev/null || true)
[[ -n $sizes ]] && { echo; echo "Export file sizes (60 s piece, 5 loops, 5 s fade): ${sizes#sizes: }"; }
echo
echo "Logs: $logs"
