#!/usr/bin/env bash
# Runs the end-stress program (end_stress_test.cpp) in a Wine prefix of its
# own, with a time limit from outside: when the Wine server of that prefix
# crashes, its programs block for good, and only this script can still end
# them and say what it saw.
#   end_stress.sh <build folder> <program>
set -uo pipefail
build=$1
program=$2
limit=${QUARNEL_END_STRESS_LIMIT_S:-420}
work=$(mktemp -d "$build/test-tmp/end-stress-prefix.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
cleanup() {
  # Programs of a crashed server never end by themselves.
  for pid in $(pgrep -f 'pluginval-standin|external_tool_end_stress' || true); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -x "WINEPREFIX=$WINEPREFIX" >/dev/null && kill -9 "$pid" 2>/dev/null
  done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
run_in_fresh_prefix() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  if ! timeout 300 wineboot -i >/dev/null 2>&1; then
    echo "end_stress: the Wine prefix of this test could not be made"
    exit 1
  fi
  timeout 120 wineserver -w 2>/dev/null || true
  timeout --kill-after=10 "$limit" bash "$(dirname "$0")/../../../tools/run_gtest.sh" wine "$program" > "$work/out.txt" 2>&1
  rc=$?
  cat "$work/out.txt"
}
run_in_fresh_prefix
# A program that failed before printing its first line never ran a test:
# Wine did not start it (seen once on a loaded machine, with no output at
# all). It gets one more start in a fresh prefix; what it then does counts.
# A program still running at the limit is a finding, never started again.
if [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] && ! grep -q '^Running main()' "$work/out.txt"; then
  echo "end_stress: the test program ended with exit code $rc before printing anything: Wine did not start it; once more in a fresh prefix"
  run_in_fresh_prefix
fi
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  echo "end_stress: the tools' ends had not all come back after ${limit} s ($(grep -c ' round ' "$work/out.txt") of the rounds ended)"
  grep -q "wineserver crashed" "$work/out.txt" && echo "end_stress: the Wine server of this test's prefix crashed"
  exit 1
fi
exit "$rc"
