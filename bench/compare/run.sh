#!/usr/bin/env bash
# Comparison of two stored runs (targets: at most 4 times the JSON parse of
# the same two documents; compare_parameters at 100,000 parameters at most 2.5
# times its time at 50,000). The figures and references come from one run.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_compare.exe" | tr -d '\r'
