#!/usr/bin/env bash
# deep.random-calls on QuarnelGain (4 sequences of 500 calls) beside the
# plug-in's own process calls for the same blocks plus one bare instance
# lifecycle per sequence.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$build" --target bench_random_calls -- -j3 >/dev/null
exec "$top/scripts/wine-session.sh" "$build/wine-run.sh" "$build/bin/bench_random_calls.exe"
