#!/usr/bin/env bash
# The whole session of a runner that crashes while it loads a plug-in, beside
# a session that loads a plug-in and ends normally (target: the crashed one
# takes at most 1.5 times as long), alternating in the same run.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_crash_session.exe" "$@" | tr -d '\r'
