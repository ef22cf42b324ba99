#!/usr/bin/env bash
# The messages of a 3,500-test run from App's emit to the applied screen
# model, beside parsing the same texts in the same run (target: at most 3x).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_gui_messages.exe" | tr -d '\r'
