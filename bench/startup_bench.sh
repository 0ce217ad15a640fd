#!/usr/bin/env bash
# Start-up of the player window: from process start to the window's first
# paint, side by side with a bare Qt dialog of the same controls.
#   bench/startup_bench.sh [RUNS]
# bench/startup_driver.cpp is the program built from its own libraries with a
# driver that ends it right after the first paint of its main window
# (bench/bare_dialog.cpp does the same), so hyperfine times start-up, not a
# session. Runs under Xvfb when
# xvfb-run is there, else (or with BENCH_DISPLAY=offscreen) offscreen. Also times the start with a catalogue of
# 10 000 albums (the album list filled at start-up).
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

runs=${1:-40}
veltrano_bench_build veltrano-startup-driver demo

veltrano_bench_work

# shellcheck disable=SC2046
g++ -O2 -std=c++20 -fPIC -o "$work/bare_dialog" "$VELTRANO_ROOT/bench/bare_dialog.cpp" \
  $(pkg-config --cflags --libs Qt6Widgets)

mkdir -p "$work/many"
{
  for ((i = 0; i < 10000; ++i)); do printf '[Album %d]\nPATH=a.dat\nBGM=Piece,1,2,3,4\n' "$i"; done
} >"$work/many/Veltrano.ini"

cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
set -euo pipefail
hyperfine --warmup 3 --runs $runs --export-csv "$work/times.csv" \\
  -n bare "$work/bare_dialog" \\
  -n veltrano "cd '$build/demo' && '$build/bench/veltrano-startup-driver'" \\
  -n veltrano-10000-albums "cd '$work/many' && '$build/bench/veltrano-startup-driver'"
RUN
chmod +x "$work/run.sh"

if [[ "${BENCH_DISPLAY:-}" != offscreen ]] && command -v xvfb-run >/dev/null; then
  echo "Display: Xvfb"
  xvfb-run -a "$work/run.sh"
else
  echo "Display: offscreen"
  QT_QPA_PLATFORM=offscreen "$work/run.sh"
fi

# command,mean,stddev,median,user,system,min,max
awk -F, 'NR > 1 { mean[$1] = $2 }
  END {
    printf "\nfirst paint, mean: bare %.1f ms, Veltrano %.1f ms (10 000 albums: %.1f ms)\n",
      mean["bare"] * 1000, mean["veltrano"] * 1000, mean["veltrano-10000-albums"] * 1000
    printf "ratio Veltrano / bare: %.2fx (target <= 1.5x)\n", mean["veltrano"] / mean["bare"]
  }' "$work/times.csv"
