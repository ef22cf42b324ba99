#!/usr/bin/env bash
# The runner's own cost per process call (call records and call watch) with
# QuarnelGain, stereo 32-bit 48 kHz, at 32, 64 and 512 samples, beside the
# adapter's and plug-in's own time measured in the same run.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
plugin="$build/plugins/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3"
winpath="Z:$(echo "$plugin" | tr '/' '\\')"
"$build/wine-run.sh" "$build/bin/bench_runner.exe" "$winpath" | tr -d '\r'
