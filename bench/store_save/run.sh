#!/usr/bin/env bash
# Saving a run of 10,000 test results (sheet results, evidence, a 12 MB
# document) into the history, beside a plain write of the same document and
# rows (their bytes in one new file, flushed once with its folder) measured in the
# same rounds (target: at most its time), and beside the sqlite3 CLI
# inserting the same rows from one SQL script in one transaction (target: at
# most 1.5x its time).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
# One Wine session for the whole measurement: without a server kept alive,
# each program's start pays for starting Wine's server (a second or more).
if [ -z "${QUARNEL_IN_XVFB:-}" ]; then
  exec "$(dirname "$0")/../../scripts/wine-session.sh" bash "$0" "$@"
fi
dir="$build/test-tmp/bench-store-save"
rm -rf "$dir" && mkdir -p "$dir"
win=$(printf 'Z:%s' "$(printf '%s' "$dir" | tr '/' '\\')")
out=$("$build/wine-run.sh" "$build/bin/bench_store_save.exe" "$win" "${1:-3}" | tr -d '\r')
echo "$out"
save=$(printf '%s\n' "$out" | sed -n 's/^save_ms=\([0-9.]*\).*/\1/p')
import=$(printf '%s\n' "$out" | sed -n 's/.*import_ms=\([0-9.]*\).*/\1/p')
plain=$(printf '%s\n' "$out" | sed -n 's/.*plain_ms=\([0-9.]*\).*/\1/p')
times=()
for round in 1 2 3; do
  cp "$dir/schema.db" "$dir/ref$round.db"
  t0=$(date +%s%N)
  sqlite3 "$dir/ref$round.db" < "$dir/rows.sql"
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000 )))
done
ref=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
awk -v s="$save" -v i="$import" -v r="$ref" -v p="$plain" 'BEGIN {
  printf "plain write of the same document and rows, flushed once with its folder: %.1f ms\n", p
  printf "save: %.1f ms = %.2fx the plain write (target at most 1x)\n", s, s / p
  printf "sqlite3 CLI, same rows from one script: %.1f ms\n", r / 1000
  printf "save: %.1f ms = %.2fx the CLI (target at most 1.5x); import and save: %.2fx\n", s, s / (r / 1000), (s + i) / (r / 1000)
}'
