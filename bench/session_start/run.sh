#!/usr/bin/env bash
# Time from the start of a runner session until the runner's hello is accepted
# (target: at most 200 ms above the reference), the part of it before the
# runner process is created, and the whole session with one step, beside the
# start and end of an empty program and a bare start of the runner program
# under Wine measured in the same run; then the same for a session that takes
# a runner started ahead of it (target: its first step within 20 ms).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_session_start.exe" "$@" | tr -d '\r'
