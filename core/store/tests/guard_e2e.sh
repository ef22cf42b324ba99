#!/usr/bin/env bash
# The history kept whole against the commands of quarnel-cli, with real runs
# under Wine and the sqlite3 CLI and coreutils from outside:
# - the history's copy of a run's document damaged in six ways, under each of
#   show, show --json, export and compare: the good run.json in the run's
#   folder serves, is never written, and the history is made whole from it
#   with the damaged text kept beside;
# - every output option of scan, run and export aimed at the history's own
#   files (the database, a run's document, spelled in other ways) is refused
#   before anything is written;
# - delete while another program (sqlite3) holds the history's lock removes
#   nothing.
#   guard_e2e.sh <build folder> <source folder>
set -euo pipefail
build=$1
src=$2
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
root="$build/test-tmp/store-guard-e2e"
rm -rf "$root"
mkdir -p "$root"
data="$root/data"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
D=$(win "$data")
db="$data/quarnel.db"
fail() { echo "FAIL: $*" >&2; exit 1; }
sql() { sqlite3 "$db" "$1"; }
# A command of quarnel-cli: sets out (both streams), std (standard output
# alone) and code. Exit 1 with nothing of ours said is the Wine loader
# failing on a loaded machine: tried once more.
cli() {
  set +e
  "$W" "$CLI" "$@" >"$root/cli.out" 2>"$root/cli.err"; code=$?
  if [ $code = 1 ] && ! cat "$root/cli.out" "$root/cli.err" | LC_ALL=C grep -q '[^ -~[:space:]]'; then
    "$W" "$CLI" "$@" >"$root/cli.out" 2>"$root/cli.err"; code=$?
  fi
  set -e
  std=$(cat "$root/cli.out")
  out=$(cat "$root/cli.out" "$root/cli.err")
}

source "$src/core/store/tests/store_run.sh"
first=$(store_run QuarnelGain --only load.speed)
id=$(store_run QuarnelGain --only load.speed)
folder="$data/runs/$id"
doc="$folder/run.json"
cp "$db" "$root/quarnel.db.saved"
cp "$doc" "$root/run.json.saved"
[ "$(sql "SELECT document_sha256 FROM run WHERE id = '$id'")" = "$(sha256sum < "$doc" | cut -c1-64)" ] ||
  fail "the digest kept with the row is not that of run.json"

# ---- 1. The history's copy damaged, run.json sound ----
damage() {
  case $1 in
    empty-object) sql "UPDATE run SET document = '{}' WHERE id = '$id'" ;;
    null) sql "UPDATE run SET document = 'null' WHERE id = '$id'" ;;
    cut-short) sql "UPDATE run SET document = substr(document, 1, length(document) / 2) WHERE id = '$id'" ;;
    another-run) sql "UPDATE run SET document = (SELECT document FROM run WHERE id = '$first') WHERE id = '$id'" ;;
    wrong-id) sql "UPDATE run SET document = replace(document, '$id', '20991231-235959-abcdef') WHERE id = '$id'" ;;
    not-json) sql "UPDATE run SET document = 'not json, a text' WHERE id = '$id'" ;;
  esac
}
for what in empty-object null cut-short another-run wrong-id not-json; do
  for command in show show-json export compare; do
    cp "$root/quarnel.db.saved" "$db"
    rm -f "$folder"/history-run.json.damaged*
    damage $what
    sql "SELECT document FROM run WHERE id = '$id'" > "$root/damaged.txt"
    case $command in
      show) cli show "$id" --data-dir "$D" ;;
      show-json) cli show "$id" --json --data-dir "$D" ;;
      export) cli export "$id" --format json --data-dir "$D" ;;
      compare) cli compare "$first" "$id" --data-dir "$D" ;;
    esac
    case="$what × $command"
    { [ $code = 0 ] || { [ $command = compare ] && [ $code = 1 ]; }; } || fail "$case: exit $code: $out"
    grep -qF "履歴にあるこの実行の記録が壊れていた（" <<<"$out" && grep -qF "作業フォルダーの run.json（$(win "$doc")）から戻した" <<<"$out" ||
      fail "$case: what was damaged is not said: $out"
    cmp -s "$doc" "$root/run.json.saved" || fail "$case: the good run.json was changed"
    [ "$(sql "SELECT document = CAST(readfile('$doc') AS TEXT) FROM run WHERE id = '$id'")" = 1 ] ||
      fail "$case: the history was not made whole from run.json"
    # The damaged text is kept beside, byte for byte (sqlite3 prints it with a line break).
    [ "$(cat "$folder/history-run.json.damaged")" = "$(cat "$root/damaged.txt")" ] || fail "$case: the damaged text was not kept"
    [ "$(sql "PRAGMA integrity_check")" = ok ] || fail "$case: integrity"
    if [ $command = show-json ]; then
      [ "$std" = "$(cat "$root/run.json.saved")" ] || fail "$case: show --json did not print the good document"
    fi
    cli history --data-dir "$D"
    [ $code = 0 ] && grep -qF "$id" <<<"$out" || fail "$case: the history does not list the run: $out"
  done
done
# Both copies damaged: neither is written, and it is said.
cp "$root/quarnel.db.saved" "$db"
damage null
printf '{}' > "$doc"
cli show "$id" --json --data-dir "$D"
[ $code = 3 ] && grep -qF "も、保存したときの記録ではない。どちらも変えていない" <<<"$out" || fail "both damaged: exit $code: $out"
[ "$(cat "$doc")" = "{}" ] && [ "$(sql "SELECT document FROM run WHERE id = '$id'")" = null ] || fail "both damaged: a copy was written"
cp "$root/quarnel.db.saved" "$db"
cp "$root/run.json.saved" "$doc"
rm -f "$folder"/history-run.json.damaged* "$folder"/run.json.damaged*

# ---- 2. No output over the history's own files ----
mkdir -p "$root/cwd"
ln -s "$data" "$root/link-to-data"
sheet="$root/sheet.xlsx"
cli export "$id" --format sheet-xlsx --out "$(win "$sheet")" --data-dir "$D"
[ $code = 0 ] && [ -s "$sheet" ] || fail "a sheet to fill: exit $code: $out"
GAIN=$(win "$build/plugins/QuarnelGain.vst3")
listing() { (cd "$data" && find . -printf '%p %s %T@\n' | sort); }
before=$(listing)
db_sum=$(sha256sum < "$db")
targets=("$(win "$db")" "$(win "$doc")" "$(win "$data")/RUNS/$id/Run.Json" "$(win "$data")\\quarnel.db-journal"
         "$(win "$folder")\\evidence.png" "$(win "$root/link-to-data")\\quarnel.db"
         "$(win "$root/link-to-data")\\runs\\$id\\run.json")
for target in "${targets[@]}"; do
  for option in "scan --out" "scan --json --out" "scan --static-only --out" "run --out" "run --junit" "run --html" \
                "run --csv" "run --sheet-csv" "run --sheet-xlsx" "run --sheet-out" "export --out" \
                "export-html --out" "export-sheet --out" "export-xlsx --out"; do
    set -- $option
    case $1 in
      scan) cli scan "$GAIN" --no-container --yes "${@:2}" "$target" --data-dir "$D" ;;
      run)
        if [ "$2" = --sheet-out ]; then cli run "$GAIN" --no-container --yes --only load.speed --sheet "$(win "$sheet")" --sheet-out "$target" --data-dir "$D"
        else cli run "$GAIN" --no-container --yes --only load.speed "${@:2}" "$target" --data-dir "$D"; fi ;;
      export) cli export "$id" --format json --out "$target" --data-dir "$D" ;;
      export-html) cli export "$id" --format html --out "$target" --data-dir "$D" ;;
      export-sheet) cli export "$id" --format sheet-xlsx --out "$target" --data-dir "$D" ;;
      export-xlsx) cli export "$id" --format xlsx --sheet "$(win "$sheet")" --out "$target" --data-dir "$D" ;;
    esac
    [ $code = 3 ] && grep -qF "履歴のデータベースか保存した実行の記録です" <<<"$out" || fail "$option $target: exit $code: $out"
  done
done
# From the data folder as the current folder, by a relative name.
(cd "$data" && "$W" "$CLI" scan "$GAIN" --static-only --out quarnel.db --data-dir "$D" >"$root/rel.out" 2>&1) && fail "relative: exit 0"
grep -qF "履歴のデータベースか保存した実行の記録です" "$root/rel.out" || fail "relative: $(cat "$root/rel.out")"
[ "$(listing)" = "$before" ] || fail "something in the data folder changed: $(diff <(printf '%s\n' "$before") <(listing) | head)"
[ "$(sha256sum < "$db")" = "$db_sum" ] || fail "the history changed"
cmp -s "$doc" "$root/run.json.saved" || fail "the run's document changed"
# A file of the same name elsewhere is written.
cli scan "$GAIN" --static-only --out "$(win "$root/quarnel.db")" --data-dir "$D"
[ $code = 0 ] && [ -s "$root/quarnel.db" ] || fail "an ordinary file: exit $code: $out"

# A file named for compare or --baseline that is not there is said to be missing.
for command in "compare $id" "run $GAIN --no-container --yes --only load.speed --baseline"; do
  # shellcheck disable=SC2086
  cli $command "$(win "$root/no such.json")" --data-dir "$D"
  [ $code = 3 ] && grep -qF "ファイルがない: $(win "$root/no such.json")" <<<"$out" && ! grep -qF "形が違う" <<<"$out" ||
    fail "$command of a missing file: exit $code: $out"
done

# ---- 3. delete under a lock another program holds ----
hold() {
  rm -f "$root/hold.in" "$root/hold.out"
  mkfifo "$root/hold.in"
  sqlite3 "$db" <"$root/hold.in" >"$root/hold.out" 2>&1 &
  holder=$!
  exec 9>"$root/hold.in"
  echo "$1; SELECT 'held';" >&9
  for _ in $(seq 1 600); do grep -q held "$root/hold.out" 2>/dev/null && break; sleep 0.05; done
  grep -q held "$root/hold.out" || fail "sqlite3 did not take the lock: $(cat "$root/hold.out")"
}
release() { echo "ROLLBACK;" >&9; exec 9>&-; wait $holder; }
files_before=$(cd "$folder" && find . | sort)
for lock in "BEGIN IMMEDIATE" "BEGIN EXCLUSIVE"; do
  hold "$lock"
  cli delete "$id" --data-dir "$D"
  release
  [ $code = 3 ] && grep -qF "database is locked" <<<"$out" || fail "delete under $lock: exit $code: $out"
  ! grep -qF "消したもの" <<<"$out" || fail "delete under $lock removed files: $out"
  [ "$(cd "$folder" && find . | sort)" = "$files_before" ] || fail "delete under $lock: the run's folder changed"
  [ "$(sql "SELECT count(*) FROM run WHERE id = '$id'")" = 1 ] || fail "delete under $lock: the row is gone"
done
# Released, the same delete removes the rows, then the folder.
cli delete "$id" --data-dir "$D"
[ $code = 0 ] && [ ! -e "$folder" ] && [ "$(sql "SELECT count(*) FROM run WHERE id = '$id'")" = 0 ] ||
  fail "delete once free: exit $code: $out"
echo "store guard end to end: ok"
