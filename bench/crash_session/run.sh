#!/usr/bin/env bash
# The whole session of a runner that crashes while it loads a plug-in, beside
# a session that loads a plug-in and ends normally (target: the crashed one
# takes at most 1.5 times as long), alternating in the same run. The crashed
# runner's dump is written beside the next session, as in a run; the same
# crash with its dump written on its path and without a dump is also timed.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_crash_session.exe" "$@" | tr -d '\r'
