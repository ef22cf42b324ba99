#!/usr/bin/env bash
# Checks what e2e_run_test noted with outside tools: kept WAV evidence must
# hash as sha256sum says and open in sox; a history the run must not touch
# keeps its row count in sqlite3.
set -euo pipefail
list=$1/outside-checks.txt
# Nothing noted is nothing checked: e2e_run_test notes at least its history.
[ -s "$list" ] || { echo "nothing noted in $list: e2e_run_test did not run before this check"; exit 1; }
while read -r kind a b; do
  case $kind in
    wav)
      got=$(sha256sum "$a" | cut -d' ' -f1)
      [ "$got" = "$b" ] || { echo "$a: sha256 $got, recorded $b"; exit 1; }
      sox --i -r "$a" >/dev/null || { echo "$a: sox cannot read it"; exit 1; }
      echo "$a: ok" ;;
    runs)
      got=$(sqlite3 "$a" 'SELECT COUNT(*) FROM run;')
      [ "$got" = "$b" ] || { echo "$a: $got runs, expected $b"; exit 1; }
      echo "$a: $got runs" ;;
    *) echo "unknown check $kind"; exit 1 ;;
  esac
done < "$list"
