#!/usr/bin/env bash
# The store end to end: real runs of quarnel-cli under Wine (the gain bundle
# twice, a failing load test, a crash with its dump, a second build, hostile
# names) save into a fresh data folder named in Japanese with a blank; after
# the programs have exited the sqlite3 CLI and Python's json check the
# database, and quarnel-cli's history, show and delete are checked from outside.
#   store_e2e.sh <build folder> <source folder>
set -euo pipefail
build=$1
src=$2
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
PY=/usr/bin/python3
root="$build/test-tmp/store-e2e"
chattr -R -i "$root" 2>/dev/null || true  # an immutable folder a killed run of this script left
rm -rf "$root"
mkdir -p "$root"
data="$root/データ 1"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
D=$(win "$data")
db="$data/quarnel.db"
fail() { echo "FAIL: $*" >&2; exit 1; }
sql() { sqlite3 "$db" "$1"; }
# A command of quarnel-cli that the test expects to refuse: sets out and code.
# Every word quarnel-cli says is Japanese, and it never ends with 1 without a
# word: exit 1 with nothing of ours said is the Wine loader failing on a loaded
# machine, and is tried once more so that only the program's own answer is
# judged (a crash of the program keeps its own exit code and fails the test).
refused() {
  set +e
  out=$("$W" "$CLI" "$@" 2>&1); code=$?
  if [ $code = 1 ] && ! LC_ALL=C grep -q '[^ -~[:space:]]' <<<"$out"; then
    echo "note: quarnel-cli $1 ended with $code before saying anything (${out:-no output}); once more" >&2
    out=$("$W" "$CLI" "$@" 2>&1); code=$?
  fi
  set -e
}

# store_run: one real run of a bundle, saved in the history; prints its run id.
source "$src/core/store/tests/store_run.sh"

# The gain bundle twice, a plug-in whose block-size test fails, a crash in
# process (with its dump), a second build of the gain bundle's classes and
# the hostile names.
gain1=$(store_run QuarnelGain --only load.speed --only load.block-sizes)
gain2=$(store_run QuarnelGain --only load.speed --only load.block-sizes)
unwritten=$(store_run QuarnelUnwrittenOutput --only load.block-sizes)
crash=$(store_run ProcessFaults --class 51A7F0000000000000000000000000CF --only load.block-sizes)
second=$(store_run QuarnelGainSecondBuild --only load.speed)
hostile=$(store_run QuarnelHostileNames --only load.speed)

# Outside: schema, integrity, and every run's rows against its run.json.
"$PY" "$src/core/store/tests/check_store.py" "$data" || exit 1

# Two runs of one file: one plug-in, one build tied "new"; the second build of
# the same classes is tied by "class_id" to the same plug-in.
[ "$(sql "SELECT count(*) FROM build b JOIN run r ON r.build_id = b.id WHERE r.id IN ('$gain1', '$gain2')")" = 2 ] || fail "runs"
[ "$(sql "SELECT count(DISTINCT build_id) FROM run WHERE id IN ('$gain1', '$gain2')")" = 1 ] || fail "one build for one file"
[ "$(sql "SELECT linked_by FROM build b JOIN run r ON r.build_id = b.id WHERE r.id = '$gain1'")" = new ] || fail "first build new"
[ "$(sql "SELECT linked_by FROM build b JOIN run r ON r.build_id = b.id WHERE r.id = '$second'")" = class_id ] || fail "second build by class id"
[ "$(sql "SELECT count(DISTINCT b.plugin_id) FROM build b JOIN run r ON r.build_id = b.id WHERE r.id IN ('$gain1', '$second')")" = 1 ] || fail "one plug-in"
[ "$(sql "SELECT count(*) FROM plugin")" = 4 ] || fail "plug-in rows"
# The failing load test, and the crash with its dump as evidence.
[ "$(sql "SELECT verdict FROM test_result WHERE run_id = '$unwritten' AND test = 'load.block-sizes'")" = fail ] || fail "failing load test"
[ "$(sql "SELECT verdict FROM test_result WHERE run_id = '$crash' AND test = 'load.block-sizes'")" = crashed ] || fail "crash"
# Some Wine set-ups refuse every dump of a crashed runner ("access denied"):
# the stored run must then give the reason instead of a dump.
if [ "$(sql "SELECT count(*) FROM evidence WHERE run_id = '$crash' AND kind = 'dump' AND file LIKE 'dumps/%.dmp'")" != 1 ]; then
  why=$("$PY" -c 'import json,sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
for t in doc["tests"]:
    if t["test"] == "load.block-sizes":
        print(((t.get("stop") or {}).get("crash") or {}).get("dump_error") or "")' "$data/runs/$crash/run.json")
  case "$why" in
    "ダンプを書けない: "*) echo "note: no dump of the crashed runner here: $why" ;;
    *) fail "the crash's dump (no dump and no reason: '$why')" ;;
  esac
fi

# Listing: newest first, filters by part of a name in any ASCII case, by a
# whole class id in either case, and hostile names stored and matched exactly.
listing() { "$W" "$CLI" history --data-dir "$D" --json "$@"; }
ids() { "$PY" -c 'import json,sys; print(" ".join(r["id"] for r in json.load(sys.stdin)["runs"]))'; }
[ "$(listing | ids)" = "$hostile $second $crash $unwritten $gain2 $gain1" ] || fail "newest first"
[ "$(listing --limit 2 | ids)" = "$hostile $second" ] || fail "limit"
[ "$(listing --plugin qUARNELgAIN | ids)" = "$second $gain2 $gain1" ] || fail "name filter"
[ "$(listing --plugin 51a7e0016a1e40008000000000000001 | ids)" = "$second $gain2 $gain1" ] || fail "class id filter"
[ "$(listing --plugin 51A7E0016A1E4000800000000000000 | ids)" = "" ] || fail "part of a class id"
for filter in '%' '_' "'); DROP TABLE run; --" '"x"' '名前' $'\u202e'; do
  [ "$(listing --plugin "$filter" | ids)" = "$hostile" ] || fail "hostile filter $filter"
done
vendor=$(sql "SELECT vendor FROM plugin p JOIN build b ON b.plugin_id = p.id JOIN run r ON r.build_id = b.id WHERE r.id = '$hostile'")
[ "$vendor" = "Q\"uo'te'); DROP TABLE run; --%_日本"$'\u202e' ] || fail "hostile vendor stored as given: $vendor"
listing --plugin '%' | "$PY" -c '
import json, sys
run = json.load(sys.stdin)["runs"][0]
assert run["plugin"] == "名前 \"x\" '"'"'); DROP TABLE run; -- 50%_off \u202elave", run["plugin"]
assert run["vendor"].endswith("日本\u202e"), run["vendor"]
' || fail "hostile names listed exactly"
listing=$("$W" "$CLI" history --data-dir "$D") && grep -qF "50%_off" <<<"$listing" || fail "text listing"

# show: the stored document byte for byte; the summary; the note when the run
# folder is gone; references.
"$W" "$CLI" show "$gain1" --json --data-dir "$D" > "$root/shown.json"
sqlite3 "$db" "SELECT writefile('$root/stored.json', document) FROM run WHERE id = '$gain1'" >/dev/null
cmp -s "$root/shown.json" "$root/stored.json" || fail "show --json differs from the stored column"
shown=$("$W" "$CLI" show latest --data-dir "$D") && grep -q "$hostile" <<<"$shown" || fail "show latest"
set +e
refused show 2026 --data-dir "$D"
set -e
[ $code = 3 ] && grep -q "件に当たる）: 2026" <<<"$out" || fail "ambiguous prefix: $out"
set +e
refused show 2026x --data-dir "$D"
set -e
[ $code = 3 ] && grep -q "実行の指定の形が違う" <<<"$out" || fail "wrong shape: $out"

# A stored run always has its document in its folder: one that lost it (the
# saving program killed after the commit, before the document was in place,
# leaving the piece it meant to move) gets the stored text back as soon as
# show or export reads the run, and the piece goes.
for how in show export; do
  id=$gain1; [ $how = export ] && id=$unwritten
  rm -f "$data/runs/$id/run.json"
  echo '{"half' > "$data/runs/$id/run.json.tmp-0a1b2c3d"
  if [ $how = show ]; then
    "$W" "$CLI" show "$id" --data-dir "$D" >/dev/null || fail "show of a run without run.json"
  else
    "$W" "$CLI" export "$id" --format csv --data-dir "$D" >/dev/null || fail "export of a run without run.json"
  fi
  sqlite3 "$db" "SELECT writefile('$root/stored-$how.json', document) FROM run WHERE id = '$id'" >/dev/null
  cmp -s "$data/runs/$id/run.json" "$root/stored-$how.json" || fail "$how: run.json not restored from the history"
  [ ! -e "$data/runs/$id/run.json.tmp-0a1b2c3d" ] || fail "$how: the piece of the killed save stayed"
done

# Pieces that killed writes left beside a target go with the next write of
# that target; a piece being written holds its file open and other names are
# not pieces of that target.
pieces="$root/pieces"
mkdir -p "$pieces"
for name in r.csv.tmp-0123abcd R.CSV.tmp-89abcdef r.csv.tmp-0123abcdx r.csv.tmp-0123ABCD other.csv.tmp-0123abcd; do
  head -c 1000 /dev/zero > "$pieces/$name"
done
"$W" "$CLI" export "$gain1" --format csv --out "$(win "$pieces/r.csv")" --data-dir "$D" >/dev/null || fail "csv export"
[ "$(ls "$pieces" | LC_ALL=C sort | tr '\n' ' ')" = "other.csv.tmp-0123abcd r.csv r.csv.tmp-0123ABCD r.csv.tmp-0123abcdx " ] \
  || fail "stale pieces: $(ls "$pieces" | tr '\n' ' ')"

# Every file the product writes replaces its target only when complete: an
# export that runs out of room (a file size limit stands in for a full disk)
# keeps the earlier report of that name whole and leaves no piece of itself.
"$W" "$CLI" export "$gain1" --format html --out "$(win "$root/report.html")" --data-dir "$D" >/dev/null || fail "html export"
cp "$root/report.html" "$root/report.before"
half_kb=$(( $(stat -c %s "$root/report.html") / 2048 ))
[ "$half_kb" -ge 8 ] || fail "the report is too small to cut: $half_kb KB"
set +e
out=$( (ulimit -S -f "$half_kb"; trap '' XFSZ; "$W" "$CLI" export "$gain1" --format html --out "$(win "$root/report.html")" --data-dir "$D") 2>&1); code=$?
set -e
[ $code = 3 ] || fail "export onto a full disk exit $code: $out"
grep -q "書き出しのファイルを書けません（" <<<"$out" || fail "export onto a full disk: $out"
cmp -s "$root/report.html" "$root/report.before" || fail "an export that could not finish damaged the earlier report"
! ls "$root" | grep -q 'report.html.tmp-' || fail "a piece of the failed export was left"

# A data folder copied elsewhere (a restored profile, a drive of another
# letter): its runs recorded the old place and are found in the new one; the
# copy's run folder goes with `delete`, the original is not touched.
moved="$root/moved data"
cp -a "$data" "$moved"
M=$(win "$moved")
"$W" "$CLI" show "$gain1" --data-dir "$M" > "$root/moved-shown.txt" || fail "moved show"
! grep -q "作業フォルダーは、もうありません" "$root/moved-shown.txt" || fail "moved: run folder not found"
# The texts name the folder in use, not the one the run was made in.
grep -qxF "作業フォルダー: $M\\runs\\$gain1" "$root/moved-shown.txt" || fail "moved show names: $(grep 作業 "$root/moved-shown.txt")"
! grep -qF "$D\\" "$root/moved-shown.txt" || fail "moved show still names the old data folder"
"$W" "$CLI" delete "$gain1" --data-dir "$M" > "$root/moved-deleted.txt" || fail "moved delete: $(cat "$root/moved-deleted.txt")"
[ "$(sed -n 3p "$root/moved-deleted.txt")" = "  作業フォルダー: $M\\runs\\$gain1" ] || fail "moved delete names: $(cat "$root/moved-deleted.txt")"
[ ! -e "$moved/runs/$gain1" ] || fail "moved: the run folder stayed behind without its rows"
[ -d "$data/runs/$gain1" ] || fail "moved: the original data folder was touched"
rm -rf "$moved"

# delete: the run's own data\runs\<id> goes whatever work_folder the row
# records; a tampered work_folder naming a real folder elsewhere is left
# alone; orphans go with the last run.
mkdir -p "$root/elsewhere"
echo keep > "$root/elsewhere/keep.txt"
sql "UPDATE run SET work_folder = '$(win "$root/elsewhere")' WHERE id = '$gain2'"
# A piece a killed write left in a run folder goes with the run.
echo '{"half' > "$data/runs/$hostile/run.json.tmp-89abcdef"
"$W" "$CLI" delete "$gain2" "$hostile" --data-dir "$D" > "$root/deleted.txt"
grep -q "消しません" "$root/deleted.txt" || fail "tampered folder reported"
[ -f "$root/elsewhere/keep.txt" ] || fail "a folder outside runs was touched"
[ ! -e "$data/runs/$gain2" ] || fail "the run's own folder stayed behind"
[ ! -e "$data/runs/$hostile" ] || fail "run folder not removed"
[ "$(sql "SELECT count(*) FROM plugin")" = 3 ] || fail "the hostile plug-in went with its last run"
[ "$(sql "SELECT count(*) FROM run")" = 4 ] || fail "rows deleted"
[ "$(sql "PRAGMA integrity_check")" = ok ] || fail "integrity after delete"
"$W" "$CLI" show "$gain1" --data-dir "$D" >/dev/null || fail "show after delete"
rm -rf "$data/runs/$gain1"
shown=$("$W" "$CLI" show "$gain1" --data-dir "$D") && grep -q "作業フォルダーは、もうありません" <<<"$shown" || fail "note of the missing folder"

# What no history row holds goes with `delete` by its id: the run folder a
# scan leaves.
before=$(ls "$data/runs")
"$W" "$CLI" scan "$(win "$build/plugins/QuarnelGain.vst3")" --no-container --yes --data-dir "$D" >"$root/scan.out" 2>&1 || true
scanned=$(comm -13 <(printf '%s\n' "$before" | sort) <(ls "$data/runs" | sort) | head -n 1)
[ -n "$scanned" ] && [ -f "$data/runs/$scanned/scan.json" ] || fail "no scan folder: $(head -c 2000 "$root/scan.out")"
"$W" "$CLI" delete "$scanned" --data-dir "$D" > "$root/scan-deleted.txt" || fail "delete of a scan: $(cat "$root/scan-deleted.txt")"
[ ! -e "$data/runs/$scanned" ] || fail "the scan's folder stayed"
[ "$(sql "SELECT count(*) FROM run")" = 4 ] || fail "stored runs touched by deleting a scan"

# A history another program keeps locked: the run is refused before it
# starts, not after its tests.
locked="$root/locked"
mkdir -p "$locked"
"$W" "$build/bin/store_lock_helper.exe" hold "$(win "$locked")" "$(win "$locked/held")" "$(win "$locked/release")" &
helper=$!
for _ in $(seq 1 600); do [ -e "$locked/held" ] && break; sleep 0.1; done
[ -e "$locked/held" ] || fail "the lock helper did not take the lock"
set +e
out=$("$W" "$CLI" run "$(win "$build/plugins/QuarnelGain.vst3")" --only load.speed --no-container --yes --data-dir "$(win "$locked")" 2>&1); code=$?
set -e
touch "$locked/release"
wait $helper || true
[ $code = 3 ] || fail "run on a locked history exit $code: $out"
grep -q "履歴に保存できないので、実行していない" <<<"$out" || fail "run on a locked history: $out"
[ ! -e "$locked/runs" ] || fail "a run on a locked history made a run folder"

# Causes named as they are. A history under another program's exclusive
# lock is busy, not damaged; a folder named quarnel.db is no history; a
# read-only data folder keeps the run and says which file stayed.
"$W" "$build/bin/store_lock_helper.exe" exclusive "$(win "$locked")" "$(win "$locked/held-x")" "$(win "$locked/release-x")" &
helper=$!
for _ in $(seq 1 600); do [ -e "$locked/held-x" ] && break; sleep 0.1; done
[ -e "$locked/held-x" ] || fail "the lock helper did not take the exclusive lock"
refused history --data-dir "$(win "$locked")"
touch "$locked/release-x"
wait $helper || true
[ $code = 3 ] || fail "history under an exclusive lock exit $code: $out"
grep -qF "履歴を開けません: データベースを読めない（書き換えていない）: ほかのプロセスが使っていて、ロックされている（SQLite: database is locked）。ファイル: $(win "$locked")\quarnel.db。ほかのプログラム" <<<"$out" \
  || fail "history under an exclusive lock: $out"
! grep -q "データベースとして読めない" <<<"$out" || fail "a lock named as damage: $out"
m="$root/db-folder"
mkdir -p "$m/quarnel.db"
for command in "history" "show latest" "delete latest"; do
  refused $command --data-dir "$(win "$m")"
  [ $code = 3 ] || fail "folder named quarnel.db, $command exit $code: $out"
  grep -qF "履歴を開けません: データベースを開けない: データベースのファイルの場所に、フォルダーがある（$(win "$m")\quarnel.db）。" <<<"$out" \
    || fail "folder named quarnel.db, $command: $out"
done
[ -d "$m/quarnel.db" ] && [ "$(ls "$m")" = quarnel.db ] || fail "folder named quarnel.db: something made"
# Write rights are taken away by the mode bits; root keeps them past those,
# so there the folders are made immutable as well (and always made mutable
# again, even when the script ends early). Wine answers yes to the deletion
# of a file in such a folder and keeps the file.
ro="$root/read-only data"
cp -a "$data" "$ro"
leftover=20240101-000000-0000ff
mkdir -p "$ro/runs/$leftover"
echo '{}' > "$ro/runs/$leftover/scan.json"
chmod -R a-w "$ro"
ro_made=yes
if [ "$(id -u)" = 0 ]; then
  trap 'chattr -R -i "$ro" 2>/dev/null || true' EXIT
  find "$ro" -type d -exec chattr +i {} + 2>/dev/null || ro_made=no
fi
if [ $ro_made = yes ]; then
  files_before=$(cd "$ro/runs/$second" && find . | sort)
  # A stored run: the history refuses to delete its rows, so nothing goes.
  refused delete "$second" --data-dir "$(win "$ro")"
  stored_code=$code stored_out=$out
  # A folder without rows: its removal is tried, and what stayed is said.
  refused delete "$leftover" --data-dir "$(win "$ro")"
  [ "$(id -u)" = 0 ] && chattr -R -i "$ro"
  chmod -R u+w "$ro"
  [ $stored_code = 3 ] && grep -qF "データベースの行を消せません（$second）: " <<<"$stored_out" &&
    grep -qF "。何も消していません（作業フォルダーも、そのまま）" <<<"$stored_out" ||
    fail "delete of a stored run on a read-only data folder exit $stored_code: $stored_out"
  [ "$(cd "$ro/runs/$second" && find . | sort)" = "$files_before" ] || fail "read-only: the run's folder changed"
  [ $code = 3 ] || fail "delete on a read-only data folder exit $code: $out"
  grep -qF "作業フォルダーを消せません（$(win "$ro")\\runs\\$leftover）: ファイルを消せない（" <<<"$out" \
    || fail "delete on a read-only data folder: $out"
  # (where the folders were made immutable, the file's deletion is answered
  # yes: the cause is the file that stayed)
  [ "$(id -u)" != 0 ] || grep -qF "）: 消したと答えがあったのに、残っている（そのフォルダーに書く権限がない。" <<<"$out" \
    || fail "delete on a read-only data folder, the cause: $out"
  ! grep -q "Directory is not empty" <<<"$out" || fail "delete on a read-only data folder said the OS's words: $out"
  [ "$(sqlite3 "$ro/quarnel.db" "SELECT count(*) FROM run WHERE id = '$second'")" = 1 ] || fail "read-only: the rows went"
else
  chattr -R -i "$ro" 2>/dev/null || true
  echo "note: no read-only data folder can be made here (root without chattr): its delete is not checked" >&2
fi
chmod -R u+w "$ro"
rm -rf "$ro"

# A history emptied to 0 bytes beside the saved runs it kept is refused as
# damaged and stays as it is; an empty file without saved runs is a new
# history.
m="$root/emptied"
mkdir -p "$m/runs/$unwritten" "$m/runs/$crash"
cp "$data/runs/$unwritten/run.json" "$m/runs/$unwritten/run.json"
cp "$data/runs/$crash/run.json" "$m/runs/$crash/run.json"
: > "$m/quarnel.db"
set +e
refused history --data-dir "$(win "$m")"
set -e
[ $code = 3 ] || fail "emptied history exit $code: $out"
grep -q "runs に保存した実行のフォルダーが 2 個ある" <<<"$out" || fail "emptied history: $out"
[ ! -s "$m/quarnel.db" ] || fail "the emptied history was written"
m="$root/empty-new"
mkdir -p "$m"
: > "$m/quarnel.db"
"$W" "$CLI" history --data-dir "$(win "$m")" >/dev/null || fail "an empty file without runs"
[ "$(sqlite3 "$m/quarnel.db" "PRAGMA user_version")" = 5 ] || fail "an empty file without runs is a new history"

# Migrations of older files made with the sqlite3 CLI, with rows. A run of a
# file from before the runs kept their names is listed under the same names
# once migrated: they come from its own document.
cp "$db" "$root/latest.db"
names() { "$PY" -c 'import json,sys; print("\n".join(r["id"] + " " + r["plugin"] + " " + r["vendor"] for r in json.load(sys.stdin)["runs"]))'; }
stored_names=$(listing | names)
for version in 1 2 3 4; do
  m="$root/m$version"
  mkdir -p "$m"
  cp "$root/latest.db" "$m/quarnel.db"
  drop="ALTER TABLE run DROP COLUMN document_sha256;"
  [ $version -le 3 ] && drop="$drop ALTER TABLE run DROP COLUMN plugin_name; ALTER TABLE run DROP COLUMN plugin_vendor;"
  [ $version -le 2 ] && drop="$drop DROP TABLE external_tool_run;"
  [ $version = 1 ] && drop="$drop DROP TABLE state_snapshot;"
  sqlite3 "$m/quarnel.db" "$drop PRAGMA user_version = $version;"
  rows=$(sqlite3 "$m/quarnel.db" "SELECT count(*) FROM run")
  migrated=$("$W" "$CLI" history --data-dir "$(win "$m")" --json) || fail "history over a version $version file"
  [ "$(printf '%s' "$migrated" | names)" = "$stored_names" ] || fail "v$version names: $migrated"
  [ "$(sqlite3 "$m/quarnel.db" "PRAGMA user_version")" = 5 ] || fail "v$version migrated"
  [ "$(sqlite3 "$m/quarnel.db" "PRAGMA integrity_check")" = ok ] || fail "v$version integrity"
  [ "$(sqlite3 "$m/quarnel.db.bak-v$version" "PRAGMA user_version")" = $version ] || fail "backup v$version"
  [ "$(sqlite3 "$m/quarnel.db.bak-v$version" "SELECT count(*) FROM run")" = "$rows" ] || fail "backup rows"
  [ "$(sqlite3 "$m/quarnel.db" "SELECT count(*) FROM run")" = "$rows" ] || fail "rows kept"
done
# A failing step keeps the version and the backup.
m="$root/mfail"
mkdir -p "$m"
cp "$root/latest.db" "$m/quarnel.db"
sqlite3 "$m/quarnel.db" "ALTER TABLE run DROP COLUMN document_sha256; ALTER TABLE run DROP COLUMN plugin_name; ALTER TABLE run DROP COLUMN plugin_vendor; DROP TABLE external_tool_run; DROP TABLE state_snapshot; CREATE TABLE state_snapshot (x); PRAGMA user_version = 1;"
set +e
refused history --data-dir "$(win "$m")"
set -e
[ $code = 3 ] || fail "failed migration exit $code: $out"
grep -q "^履歴を開けません: 版 2 への移行に失敗した（元のままにしてある）: " <<<"$out" || fail "failed migration: $out"
[ "$(sqlite3 "$m/quarnel.db" "PRAGMA user_version")" = 1 ] || fail "version kept"
[ "$(sqlite3 "$m/quarnel.db.bak-v1" "PRAGMA user_version")" = 1 ] || fail "backup kept"
# Too new and not a database: byte for byte unchanged, no backup, exit 3.
for kind in new foreign; do
  m="$root/$kind"
  mkdir -p "$m"
  if [ $kind = new ]; then
    cp "$root/latest.db" "$m/quarnel.db"
    sqlite3 "$m/quarnel.db" "PRAGMA user_version = 6"
  else
    head -c 5000 /dev/urandom > "$m/quarnel.db"
  fi
  sum=$(sha256sum < "$m/quarnel.db")
  for command in "history" "show latest" "delete latest"; do
    set +e
    refused $command --data-dir "$(win "$m")"
    set -e
    [ $code = 3 ] || fail "$kind $command exit $code: $out"
    grep -q "^履歴を開けません: " <<<"$out" || fail "$kind $command: $out"
  done
  [ "$(sha256sum < "$m/quarnel.db")" = "$sum" ] || fail "$kind file changed"
  [ "$(ls "$m")" = quarnel.db ] || fail "$kind: something beside the file"
done
echo "store end to end: ok"
