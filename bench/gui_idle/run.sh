#!/usr/bin/env bash
# CPU time of the shown, idle GUI window over 10 s, beside the same window
# drawing every pass of its loop for 10 s in the same run (target: at most
# 1/100). The window reads the test-only font copies of
# tools/make_test_fonts.py (made here when the build has none yet) and runs
# under Xvfb through scripts/wine-session.sh.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
fonts=$build/test-fonts
if ! ls "$fonts"/*.tt[fc] >/dev/null 2>&1; then
  /usr/bin/python3 "$top/tools/make_test_fonts.py" "$fonts" >/dev/null
fi
session=()
[ -n "${QUARNEL_IN_XVFB:-}" ] || session=("$top/scripts/wine-session.sh")
"${session[@]}" "$build/wine-run.sh" "$build/bin/bench_gui_idle.exe" "Z:${fonts//\//\\}" | tr -d '\r'
