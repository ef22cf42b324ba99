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

source "$(dirname "$0")/store_run.sh"

first=$(store_run QuarnelGain --only load.speed)
renamed=$(store_run QuarnelGainRenamed --only load.speed)
[ "$(sql "SELECT count(DISTINCT b.plugin_id) FROM build b JOIN run r ON r.build_id = b.id")" = 1 ] || fail "one plug-in"
[ "$(sql "SELECT linked_by FROM build b JOIN run r ON r.build_id = b.id WHERE r.id = '$renamed'")" = class_id ] ||
  fail "the renamed build is tied by its class id"
listed=$("$W" "$CLI" history --data-dir "$D" --json | "$PY" -c 'import json,sys
print(" ".join(r["id"] + "=" + r["plugin"] for r in json.load(sys.stdin)["runs"]))')
[ "$listed" = "$renamed=QuarnelGainRenamed $first=QuarnelGain" ] || fail "names: $listed"
text=$("$W" "$CLI" history --data-dir "$D")
grep -q "^$first  .*  QuarnelGain 1.0.0" <<<"$text" || fail "text listing: $text"
echo "store names end to end: ok"
