#!/usr/bin/env bash
# A quick run of QuarnelGain outside the container, as the real quarnel-cli
# command and in process: its time outside the tests' own runner time
# (target: at most 8 bare starts, 800 ms where a bare start took 0.10 s),
# beside a bare start of the runner program measured in the same rounds.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
work="$build/test-tmp/bench_quick_run"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
plugin="Z:$(echo "$build/plugins/QuarnelGain.vst3" | tr '/' '\\')"
windata="Z:$(echo "$work/data" | tr '/' '\\')"
"$build/wine-run.sh" "$build/bin/bench_quick_run.exe" "$plugin" "$windata" "${1:-5}" | tr -d '\r'
