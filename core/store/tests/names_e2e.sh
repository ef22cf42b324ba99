#!/usr/bin/env bash
# Two real runs of quarnel-cli under Wine: the gain bundle, then a later build
# that renames its audio class and keeps its id. Both are one plug-in in the
# history, and each run is still listed under the name it was stored with.
#   names_e2e.sh <build folder>
set -euo pipefail
build=$1
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
PY=/usr/bin/python3
root="$build/test-tmp/store-names-e2e"
rm -rf "$root"
mkdir -p "$root"
data="$root/data"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
D=$(win "$data")
fail() { echo "FAIL: $*" >&2; exit 1; }
sql() { sqlite3 "$data/quarnel.db" "$1"; }

store_run() {
  local bundle=$1 before after id
  before=$(ls "$data/runs" 2>/dev/null || true)
  "$W" "$CLI" run "$(win "$build/plugins/$bundle.vst3")" --no-container --yes --data-dir "$D" --only load.speed \
    >"$root/$bundle.out" 2>&1 || true
  after=$(ls "$data/runs")
  id=$(comm -13 <(printf '%s\n' "$before" | sort) <(printf '%s\n' "$after" | sort) | head -n 1)
  [ -n "$id" ] || fail "no run folder for $bundle: $(head -c 2000 "$root/$bundle.out")"
  [ "$(sql "SELECT count(*) FROM run WHERE id = '$id'")" = 1 ] || fail "$bundle not saved: $(head -c 2000 "$root/$bundle.out")"
  printf '%s' "$id"
}

first=$(store_run QuarnelGain)
renamed=$(store_run QuarnelGainRenamed)
[ "$(sql "SELECT count(DISTINCT b.plugin_id) FROM build b JOIN run r ON r.build_id = b.id")" = 1 ] || fail "one plug-in"
[ "$(sql "SELECT linked_by FROM build b JOIN run r ON r.build_id = b.id WHERE r.id = '$renamed'")" = class_id ] ||
  fail "the renamed build is tied by its class id"
listed=$("$W" "$CLI" history --data-dir "$D" --json | "$PY" -c 'import json,sys
print(" ".join(r["id"] + "=" + r["plugin"] for r in json.load(sys.stdin)["runs"]))')
[ "$listed" = "$renamed=QuarnelGainRenamed $first=QuarnelGain" ] || fail "names: $listed"
text=$("$W" "$CLI" history --data-dir "$D")
printf '%s' "$text" | grep -q "^$first  .*  QuarnelGain 1.0.0" || fail "text listing: $text"
echo "store names end to end: ok"
