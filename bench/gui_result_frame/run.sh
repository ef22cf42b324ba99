#!/usr/bin/env bash
# One frame of the result screen's sheet tab over a 3,500-test run (64
# classes), steady and right after one character typed into its filter, and
# one frame of the history screen over 1,000 runs of 50 plug-ins, each beside
# an empty ImGui frame of the program's own window in the same run (targets:
# at most 10x, 15x and 5x). Frames are timed from the back ends' new frame to
# the render data, in the real window under Xvfb through
# scripts/wine-session.sh, with the test-only font copies of
# tools/make_test_fonts.py (made here when the build has none yet); the
# present is left out.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
fonts=$build/test-fonts
if ! ls "$fonts"/*.tt[fc] >/dev/null 2>&1; then
  /usr/bin/python3 "$top/tools/make_test_fonts.py" "$fonts" >/dev/null
fi
session=()
[ -n "${QUARNEL_IN_XVFB:-}" ] || session=("$top/scripts/wine-session.sh")
"${session[@]}" "$build/wine-run.sh" "$build/bin/bench_gui_result_frame.exe" "Z:${fonts//\//\\}" | tr -d '\r'
