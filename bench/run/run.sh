#!/usr/bin/env bash
# A standard run of QuarnelGain outside the container: (run duration - the
# tests' runner time) / sessions beside a bare runner session (start, hello,
# one unload, shutdown) (target: at most 1.5 times); run_report_json of a
# 64-class report (about 3,500 tests) beside the JSON kit writing the same
# document (target: at most 2 times), all of finish_run beside the kit's
# parse and write of that document (target: at most 2 times), and the history
# save beside writing that document and its rows once, plainly (their texts
# in one new file, flushed once with its folder; target: at most its time).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
work="$build/test-tmp/bench_run"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
plugin="Z:$(echo "$build/plugins/QuarnelGain.vst3" | tr '/' '\\')"
windata="Z:$(echo "$work/data" | tr '/' '\\')"
crashing="Z:$(echo "$build/plugins/QuarnelCrashesOnOversizedBlock.vst3" | tr '/' '\\')"
"$build/wine-run.sh" "$build/bin/bench_run.exe" "$plugin" "$windata" "${1:-5}" "$crashing" | tr -d '\r'
