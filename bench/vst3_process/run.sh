#!/usr/bin/env bash
# Cost of PluginInstance::process per call on QuarnelGain at 32, 64 and 512
# samples, beside a bare IAudioProcessor::process call on the same plug-in and
# buffers measured in the same run; the difference is the adapter's own cost.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_vst3_process.exe" | tr -d '\r'
