#!/usr/bin/env bash
# Editor cycle of ui.open-close.repeat against its own pump plus the plug-in's
# attached/removed time (target at most 1.1x), and the screenshot of a
# 1600 x 1200 editor against PNG-encoding the same pixels (target at most
# 1.3x and under 150 ms). Needs the desktop: it runs inside wine-session.sh.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
"$top/scripts/wine-session.sh" "$build/wine-run.sh" "$build/bin/bench_editor.exe" | tr -d '\r'
