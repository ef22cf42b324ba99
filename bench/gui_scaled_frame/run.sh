#!/usr/bin/env bash
# One frame of the plan screen (a plug-in of two classes, its estimate in)
# and of the running page (a run of 37 tests, its finished rows with their
# reasons) at UI scale 2, beside the same frames at scale 1 and an empty
# ImGui frame of the same window at each scale, all in one run, in the
# program's own window at its smallest size (1280 x 720 scaled) under Xvfb
# through scripts/wine-session.sh, with the test-only font copies of
# tools/make_test_fonts.py (made here when the build has none yet). A frame
# is timed from the back ends' new frame to the render data (its layouts
# included), and again as the whole pass of the loop with the drawing and the
# present.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
fonts=$build/test-fonts
if ! ls "$fonts"/*.tt[fc] >/dev/null 2>&1; then
  /usr/bin/python3 "$top/tools/make_test_fonts.py" "$fonts" >/dev/null
fi
session=()
[ -n "${QUARNEL_IN_XVFB:-}" ] || session=("$top/scripts/wine-session.sh")
"${session[@]}" "$build/wine-run.sh" "$build/bin/bench_gui_scaled_frame.exe" "Z:${fonts//\//\\}" | tr -d '\r'
