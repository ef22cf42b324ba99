#!/usr/bin/env bash
# Checks what e2e_pluginval_test noted, with outside tools: the kept pluginval
# log must hash as sha256sum says, and the history's external_tool_run row of
# the run must hold what run.json recorded.
set -euo pipefail
list=$1/pluginval-checks.txt
[ -f "$list" ] || { echo "nothing noted"; exit 1; }
while read -r kind a b c d e f; do
  case $kind in
    log)
      got=$(sha256sum "$a" | cut -d' ' -f1)
      [ "$got" = "$b" ] || { echo "$a: sha256 $got, recorded $b"; exit 1; }
      echo "$a: ok" ;;
    row)
      got=$(sqlite3 -separator ' ' "$a" \
        "SELECT test, tool, exit_code, stop, log_file, log_sha256, sha256, launched, app_container FROM external_tool_run WHERE run_id = '$b' AND number = 1;")
      want="external.pluginval pluginval $c $d evidence/external.pluginval.log $e $f 1 0"
      [ "$got" = "$want" ] || { echo "$a $b: row '$got', expected '$want'"; exit 1; }
      echo "$a $b: ok" ;;
    *) echo "unknown check $kind"; exit 1 ;;
  esac
done < "$list"
