#!/usr/bin/env bash
# A checkpoint's round trip in a real runner session (the runner asks, the
# supervisor snapshots the Job and answers) against a bare Job snapshot of a
# process with a few threads, both in the same run: target at most 1.5 times
# the bare snapshot and under 30 ms.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_checkpoint.exe" "$@" | tr -d '\r'
