#!/usr/bin/env bash
# Leaving the endless loop on a real sound server: loops of 0.3 s and 10 s,
# "依次" chosen at 0.7 of a pass, played into PulseAudio's null sink through
# ALSA's pulse plugin and through plug over it, recorded from the sink's
# monitor with parec. Prints, for each, the passes the recording holds, any
# torn pass, the milliseconds a stop and rewrite cost, and the player's count.
# The test starts a server of its own (as root too) and stops it again.
#   bench/loop_exit_pulse.sh
# Uses the build in $VELTRANO_BUILD_DIR (default build/), building it first.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

veltrano_bench_build --use test --tests loop_exit_pulse_tests
"$build/tests/playback/loop_exit_pulse_tests" | grep -E '^\[( figures|  SKIPPED|  FAILED|  PASSED)'
