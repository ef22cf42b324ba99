#!/usr/bin/env bash
# Throughput of line assembly, line checks and message reading over 100 MB of
# valid runner lines (target: at least 150 MB/s), beside a memchr-and-copy
# pass over the same buffer measured in the same run.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_protocol.exe" | tr -d '\r'
