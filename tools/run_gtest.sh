#!/usr/bin/env bash
# Runs one GoogleTest program under Wine for CTest. A program that ends with
# exit code 0 but without GoogleTest's closing summary did not run its tests
# to the end (its process was ended from outside, or its output was lost):
# that is a failure, never a pass on nothing.
#
# The output goes to a file that is followed while the program runs, not to a
# pipe: a process the program started and left running (an installer's
# hand-off, a window it opened) keeps its copy of the output open, and a pipe
# would make this script wait for that process too. The program's end is
# what ends the test.
set -uo pipefail
wine_run=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run_once() {
  : >"$log"
  "$wine_run" "$@" >"$log" 2>&1 </dev/null &
  pid=$!
  tail -n +1 -f --pid="$pid" "$log"
  wait "$pid"
  rc=$?
}
run_once "$@"
# A program that failed before printing its first line ran no test: Wine did
# not start it (seen on a loaded machine, with no output at all). That is no
# result of the tests, so it gets one more start; what it then does counts.
if [ "$rc" -ne 0 ] && ! grep -q '^Running main()' "$log"; then
  echo "run_gtest: $(basename "$1") ended with exit code $rc before printing anything ($(wc -c < "$log") bytes of output): Wine did not start it; once more"
  run_once "$@"
fi
if [ "$rc" -eq 0 ] && ! grep -qE '^\[  PASSED  \] [0-9]+ tests?\.' "$log"; then
  echo "run_gtest: $(basename "$1") ended with exit code 0 but without GoogleTest's summary ($(wc -c < "$log") bytes of output): it did not run its tests to the end"
  exit 1
fi
exit "$rc"
