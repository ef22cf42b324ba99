#!/usr/bin/env bash
# Builds everything, every benchmark too (built only, never run here: one
# that stops compiling fails the run), and runs every test under Wine. Prints
# CTest's summary and every skipped case with its reason.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$top/build}
export QUARNEL_BUILD_DIR=$build
"$top/scripts/build.sh"
cmake --build "$build" --target quarnel_benchmarks -- -j"$(nproc)" ${QUARNEL_NINJA_FLAGS:-}
set +e
"$top/scripts/wine-session.sh" ctest --test-dir "$build" -j"$(nproc)" --output-on-failure "$@"
rc=$?
set -e
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -q '\[  SKIPPED \]' "$log"; then
  echo "Skipped cases (with their reasons):"
  grep -B3 '^\[  SKIPPED \] [A-Za-z]' "$log" | grep -v '^\[  SKIPPED \] [0-9]' || true
fi
exit $rc
