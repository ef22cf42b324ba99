#!/usr/bin/env bash
# A state.garbage case and a preset sweep item beside a bare instance with the
# same processing, and the 256-parameter fast sweep beside the same audio
# without parameter points.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$build" --target bench_state -- -j3 >/dev/null
exec "$top/scripts/wine-session.sh" "$build/wine-run.sh" "$build/bin/bench_state.exe"
