#!/usr/bin/env bash
# The pluginval stand-in printing a line every 100 ms for 5 s, under the
# contained tool run (target: at most 1.05 times the reference, its exit seen
# within 50 ms), beside the same program started and waited for directly.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_contained_tool.exe" "$@" | tr -d '\r'
