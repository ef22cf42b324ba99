#!/usr/bin/env bash
# The safety tests' wall time beside the plug-in's own process calls, then
# the peak working set of a 192 kHz wait for a 59-second tail beside a tail of 0.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake --build "$build" --target bench_safety -- -j3 >/dev/null
rc=0
"$top/scripts/wine-session.sh" "$build/wine-run.sh" "$build/bin/bench_safety.exe" || rc=$?
t0=$("$top/scripts/wine-session.sh" "$build/wine-run.sh" "$build/bin/bench_safety.exe" tail0 | tr -d '\r')
t59=$("$top/scripts/wine-session.sh" "$build/wine-run.sh" "$build/bin/bench_safety.exe" tail59 | tr -d '\r')
echo "$t0"
echo "$t59"
peak() { sed -n 's/.*peak working set \([0-9.]*\) MB.*/\1/p' <<<"$1"; }
p0=$(peak "$t0"); p59=$(peak "$t59")
awk -v a="$p0" -v b="$p59" 'BEGIN { r = b / a; printf "safety: peak working set, tail 59 s / tail 0: %.2f (target <= 2)\n", r; exit (r <= 2 ? 0 : 2) }' || rc=2
exit $rc
