#!/usr/bin/env bash
# quarnel-cli history (limit 20) over 5,000 and over 500 stored runs, less the
# start of an empty console program under the same Wine, beside the sqlite3
# CLI running the same statement on the same file. Targets: at most 2x the
# CLI over 5,000 runs, and the 5,000-run time within 20 % of the 500-run time.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
# One Wine session for the whole measurement: without a server kept alive,
# each program's start pays for starting Wine's server (a second or more).
if [ -z "${QUARNEL_IN_XVFB:-}" ]; then
  exec "$(dirname "$0")/../../scripts/wine-session.sh" bash "$0" "$@"
fi
W="$build/wine-run.sh"
root="$build/test-tmp/bench-store-history"
rounds=15
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
median() { tr ' ' '\n' | grep . | sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }
took() {  # command... ; prints its time in microseconds
  local t0 t1; t0=$(now_us); "$@" >/dev/null; t1=$(now_us); echo $(( t1 - t0 ))
}
for runs in 500 5000; do
  data="$root/runs$runs"
  # Filled again when the program is newer: its listing statement may have changed.
  if [ ! -f "$data/listing.sql" ] || [ "$build/bin/bench_store_history.exe" -nt "$data/listing.sql" ]; then
    rm -rf "$data" && mkdir -p "$data"
    "$W" "$build/bin/bench_store_history.exe" "$(win "$data")" $runs | tr -d '\r'
  fi
done
# The programs take turns within every round, so that a change in the
# machine's load meanwhile falls on all of them alike; medians of the rounds.
declare -A t
for _ in $(seq $rounds); do
  t[empty]+="$(took "$W" "$build/bin/bench_empty_console.exe") "
  t[own]+="$(took "$W" "$build/bin/quarnel-cli.exe" --version) "
  for runs in 500 5000; do
    data="$root/runs$runs"
    t[cli$runs]+="$(took "$W" "$build/bin/quarnel-cli.exe" history --limit 20 --data-dir "$(win "$data")") "
    t[ref$runs]+="$(took sqlite3 "$data/quarnel.db" ".read $data/listing.sql") "
  done
done
empty=$(median <<<"${t[empty]}")
own=$(median <<<"${t[own]}")
echo "empty console program: $(( empty / 1000 )) ms; quarnel-cli --version (its own start, the DLLs it imports): $(( own / 1000 )) ms"
declare -A net
for runs in 500 5000; do
  cli=$(median <<<"${t[cli$runs]}")
  ref=$(median <<<"${t[ref$runs]}")
  net[$runs]=$(( cli - empty ))
  awk -v n=$runs -v c=$cli -v e=$empty -v o=$own -v r=$ref 'BEGIN {
    printf "%d runs: quarnel-cli history %.1f ms, less the empty start %.1f ms; sqlite3 CLI %.1f ms; ratio %.2f (target at most 2)\n",
      n, c / 1000, (c - e) / 1000, r / 1000, (c - e) / r
    printf "%d runs: less quarnel-cli'"'"'s own start instead: %.1f ms, %.2f of the sqlite3 CLI'"'"'s time\n", n, (c - o) / 1000, (c - o) / r }'
done
awk -v a=${net[500]} -v b=${net[5000]} 'BEGIN {
  printf "5000 runs against 500 runs, less the empty start: %.2fx (target within 1.2x)\n", b / a }'
