#!/usr/bin/env bash
# The quick preset's audio tests on QuarnelHallReverb (a reverb that costs
# what a product's does, some 2.3 % of real time, and whose level builds up
# for seconds at its largest Size) beside the same tests on QuarnelGain, in
# the same rounds: each test's time, the audio it rendered and the audio its
# judge reads, and the reverb's own cost of a second of audio.
#   bench/run.sh reverb_quick [rounds]
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
work="$build/test-tmp/bench_reverb_quick"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$(echo "$1" | tr '/' '\\')"; }
"$build/wine-run.sh" "$build/bin/bench_reverb_quick.exe" "$(win "$build/plugins/QuarnelHallReverb.vst3")" \
  "$(win "$build/plugins/QuarnelGain.vst3")" "$(win "$work/data")" "${1:-5}" | tr -d '\r'
