#!/usr/bin/env bash
# perf.block-timing on a class that spins 2 ms a call: its mean_us and p99_us
# must lie within 2 % of 2000 us (offline and paced), printed beside the
# same spin timed bare in the same run.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_block_timing.exe" | tr -d '\r'
