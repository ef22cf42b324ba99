#!/usr/bin/env bash
# Faults injected from outside into real runs and commands of quarnel-cli
# under Wine: refused runs into an empty data folder, devices and pipes where
# a history or an output file belongs, data folders that are not there or
# cannot be reached, a history gone, empty or older on read-only media, a
# stored run's document emptied or replaced, standard output closed or full,
# a read-only run folder, and the history removed, replaced or moved away
# while a run goes on.
#   faults_e2e.sh <build folder> <source folder>
set -euo pipefail
build=$1
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
root="$build/test-tmp/faults-e2e"
chattr -R -i "$root" 2>/dev/null || true  # an immutable folder a killed run of this script left
rm -rf "$root"
mkdir -p "$root"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
GAIN=$(win "$build/plugins/QuarnelGain.vst3")
# A command of quarnel-cli: sets out and code. Exit 1 with nothing of ours
# said is the Wine loader failing on a loaded machine: tried once more.
cli() {
  set +e
  out=$("$W" "$CLI" "$@" 2>&1); code=$?
  if [ $code = 1 ] && ! LC_ALL=C grep -q '[^ -~[:space:]]' <<<"$out"; then
    out=$("$W" "$CLI" "$@" 2>&1); code=$?
  fi
  set -e
}
not_a_file="はファイルではない（デバイス・パイプ・フォルダー）"

# Runs refused before anything is stored leave the empty data folder empty
# and name no file they do not keep.
two="$root/two bundles"
mkdir -p "$two"
cp -r "$build/plugins/QuarnelGain.vst3" "$build/plugins/QuarnelGainSecondBuild.vst3" "$two/"
check_refused_run() {
  local what=$1; shift
  local data="$root/empty-$what"
  mkdir -p "$data"
  cli run "$@" --no-container --yes --data-dir "$(win "$data")" --only load.speed
  [ $code != 0 ] || fail "$what: the refused run exit 0: $out"
  [ -z "$(ls -A "$data")" ] || fail "$what: the refused run left $(ls -A "$data" | tr '\n' ' '): $out"
  ! grep -q "^結果: " <<<"$out" || fail "$what: a file not kept is named: $out"
}
check_refused_run two-bundles "$(win "$two")"
check_refused_run class "$GAIN" --class 00000000000000000000000000000000
check_refused_run older "$GAIN" --older "$GAIN"

# One saved run in a data folder for the rest.
data="$root/data"
D=$(win "$data")
cli run "$GAIN" --no-container --yes --data-dir "$D" --only load.speed
[ -f "$data/quarnel.db" ] || fail "first run not saved: $out"
id=$(ls "$data/runs" | grep -v lock | head -n 1)
[ -n "$id" ] || fail "no run folder"
cp "$data/quarnel.db" "$root/quarnel.db.saved"

# A device or a pipe where the history belongs is refused by name, never
# read as an empty history, and stays as it was.
for kind in null fifo zero; do
  rm -f "$data/quarnel.db"
  case $kind in
    null) ln -s /dev/null "$data/quarnel.db" ;;
    zero) ln -s /dev/zero "$data/quarnel.db" ;;
    fifo) mkfifo "$data/quarnel.db" ;;
  esac
  for command in history "show latest"; do
    # shellcheck disable=SC2086
    cli $command --data-dir "$D"
    [ $code = 3 ] && grep -qF "データベース（" <<<"$out" && grep -qF "$not_a_file" <<<"$out" \
      || fail "quarnel.db as $kind, $command: exit $code: $out"
  done
done
rm -f "$data/quarnel.db"
cp "$root/quarnel.db.saved" "$data/quarnel.db"
# Device names as the data folder.
for device in NUL 'C:\NUL' aux; do
  cli history --data-dir "$device"
  # The bracket that names the folder is closed before the reason.
  [ $code = 3 ] && grep -qF "データのフォルダーを使えない（" <<<"$out" &&
    grep -qF "）: フォルダーではない（デバイス・パイプ）" <<<"$out" \
    || fail "--data-dir $device: exit $code: $out"
done
# A data folder that is not there (a typing slip, also through
# QUARNEL_DATA_DIR), a share that does not answer, a loop of links: the
# empty listing's words stay, what is so is said beside them, exit 3.
ln -s "$root/loop-b" "$root/loop-a"
ln -s "$root/loop-a" "$root/loop-b"
for target in "$(win "$root/no such folder")" '\\quarnel-no-such-host\share' "$(win "$root/loop-a")"; do
  cli history --data-dir "$target"
  [ $code = 3 ] && grep -qF "保存してある実行は、ありません。" <<<"$out" \
    && grep -qF "データのフォルダー（" <<<"$out" || fail "history --data-dir $target: exit $code: $out"
done
grep -qF "リンクをたどれない" <<<"$out" || fail "the loop of links is not named: $out"
set +e
out=$(QUARNEL_DATA_DIR="$(win "$root/no such folder")" "$W" "$CLI" history 2>&1); code=$?
set -e
[ $code = 3 ] && grep -qF "がない（--data-dir か QUARNEL_DATA_DIR の名前の打ち間違い" <<<"$out" \
  || fail "QUARNEL_DATA_DIR of a missing folder: exit $code: $out"
[ ! -e "$root/no such folder" ] || fail "history made the missing data folder"
# Every other command that reads the history names the missing folder the
# same way, never as a folder without runs.
for command in "show latest" "export latest --format csv" "delete latest" "compare latest $id"; do
  # shellcheck disable=SC2086
  cli $command --data-dir "$(win "$root/no such folder")"
  [ $code = 3 ] && grep -qF "データのフォルダー（$(win "$root/no such folder")）がない（--data-dir か" <<<"$out" \
    && ! grep -qF "保存してある実行がありません" <<<"$out" || fail "$command on a missing data folder: exit $code: $out"
done
[ ! -e "$root/no such folder" ] || fail "a command made the missing data folder"

# The history gone beside a saved run's folder: said with their number, and
# the folder is named with its removal.
mv "$data/quarnel.db" "$root/quarnel.db.aside"
cli history --data-dir "$D"
mv "$root/quarnel.db.aside" "$data/quarnel.db"
[ $code = 0 ] && grep -qF "がないのに、runs に保存した実行のフォルダーが 1 個ある" <<<"$out" \
  && grep -qF "quarnel-cli delete $id" <<<"$out" || fail "history gone beside a saved run: exit $code: $out"

# An empty file that a first save killed before its commit left, beside that
# run's folder (no document in it, only the piece of one): a new history, not
# a lost one. Beside a saved run's folder it is still refused.
killed="$root/killed-first-save"
mkdir -p "$killed/runs/20240101-000000-0000aa"
: > "$killed/quarnel.db"
cp "$data/runs/$id/run.json" "$killed/runs/20240101-000000-0000aa/run.json.tmp-0123abcd"
cli history --data-dir "$(win "$killed")"
[ $code = 0 ] && grep -qF "quarnel-cli delete 20240101-000000-0000aa" <<<"$out" \
  || fail "an empty history left by a killed first save: exit $code: $out"
: > "$root/empty.db"
cp "$root/empty.db" "$killed/quarnel.db"
cp "$data/runs/$id/run.json" "$killed/runs/20240101-000000-0000aa/run.json"
cli history --data-dir "$(win "$killed")"
[ $code = 3 ] && grep -qF "ファイルが空（0 バイト）なのに、runs に保存した実行のフォルダーが 1 個ある" <<<"$out" \
  || fail "an empty history beside a saved run: exit $code: $out"

# An older history on read-only media: said as read-only, with no backup
# left and the file as it was; once writable it is carried forward.
older="$root/older"
mkdir -p "$older"
cp "$root/quarnel.db.saved" "$older/quarnel.db"
sqlite3 "$older/quarnel.db" "ALTER TABLE run DROP COLUMN document_sha256; ALTER TABLE run DROP COLUMN plugin_name; ALTER TABLE run DROP COLUMN plugin_vendor; PRAGMA user_version = 3;"
older_sum=$(sha256sum < "$older/quarnel.db")
for what in folder both; do
  if [ $what = both ]; then chattr +i "$older/quarnel.db"; fi
  chattr +i "$older" || fail "chattr +i"
  cli history --data-dir "$(win "$older")"
  chattr -i "$older" "$older/quarnel.db"
  [ $code = 3 ] && grep -qF "読み取り専用" <<<"$out" \
    && grep -qF "古い版（版 3）のままでは、この Quarnel は読めない" <<<"$out" || fail "older history, read-only $what: exit $code: $out"
  [ ! -e "$older/quarnel.db.bak-v3" ] || fail "older history, read-only $what: a backup was left"
  [ "$(sha256sum < "$older/quarnel.db")" = "$older_sum" ] || fail "older history, read-only $what: the file changed"
done
cli history --data-dir "$(win "$older")"
[ $code = 0 ] && [ -f "$older/quarnel.db.bak-v3" ] || fail "older history made writable: exit $code: $out"

# A stored run's run.json emptied or damaged (what a power loss leaves:
# nothing, or zeros of its length) is given its stored text back and said so;
# a pipe or a folder in its place is said and left; the stored report is
# shown all the same.
doc="$data/runs/$id/run.json"
cp "$doc" "$root/run.json.saved"
: > "$doc"
cli show "$id" --data-dir "$D"
[ $code = 0 ] && grep -qF "が空（0 バイト）だったので、履歴の記録から戻した" <<<"$out" || fail "empty run.json: exit $code: $out"
cmp -s "$doc" "$root/run.json.saved" || fail "the emptied run.json was not given its stored text back"
head -c "$(stat -c %s "$doc")" /dev/zero > "$doc"
cli show "$id" --data-dir "$D"
[ $code = 0 ] && grep -qF "が壊れていた（実行の記録として読めない）ので、履歴の記録から戻した" <<<"$out" ||
  fail "run.json of zeros: exit $code: $out"
cmp -s "$doc" "$root/run.json.saved" || fail "the run.json of zeros was not given its stored text back"
# Any other document in its place (`{}`, another run's) is not the run's:
# given its stored text back and said so, by `show` and by `compare` alike,
# and so is a missing one.
for what in empty-object other-run; do
  case $what in
    empty-object) printf '{}' > "$doc" ;;
    other-run) sed 's/"saved": true/"saved": false/' "$root/run.json.saved" > "$doc" ;;
  esac
  ! cmp -s "$doc" "$root/run.json.saved" || fail "run.json as $what: nothing changed"
  cli show "$id" --data-dir "$D"
  [ $code = 0 ] && grep -qF "が、履歴にあるこの実行の記録と違っていた（別の記録か、書き換えられたもの）ので、履歴の記録から戻した" <<<"$out" ||
    fail "run.json as $what: exit $code: $out"
  cmp -s "$doc" "$root/run.json.saved" || fail "the run.json as $what was not given its stored text back"
done
printf '{}' > "$doc"
cli compare "$id" "$id" --data-dir "$D"
[ $code = 0 ] && grep -qF "が、履歴にあるこの実行の記録と違っていた" <<<"$out" || fail "compare over a run.json of {}: exit $code: $out"
cmp -s "$doc" "$root/run.json.saved" || fail "compare left the run.json of {}"
rm -f "$doc"
cli compare "$id" "$id" --data-dir "$D"
[ $code = 0 ] && grep -qF "がなかった（保存の途中で止められたのかもしれない）ので、履歴の記録から戻した" <<<"$out" ||
  fail "compare over a missing run.json: exit $code: $out"
cmp -s "$doc" "$root/run.json.saved" || fail "compare did not give the missing run.json back"
for kind in fifo folder; do
  rm -f "$doc"
  case $kind in
    fifo) mkfifo "$doc" ;;
    folder) mkdir "$doc" ;;
  esac
  cli show "$id" --data-dir "$D"
  [ $code = 0 ] && grep -qF "作業フォルダーの run.json（" <<<"$out" \
    && grep -qF "はファイルではない（デバイス・パイプ・フォルダー）。戻していない" <<<"$out" \
    || fail "run.json as $kind: exit $code: $out"
  rm -rf "$doc"
done
cp "$root/run.json.saved" "$doc"

# Devices and a folder as an export's output file.
mkdir -p "$root/out folder"
for target in NUL "$(win "$root/out folder")" 'Z:\dev\full'; do
  cli export "$id" --format csv --out "$target" --data-dir "$D"
  [ $code = 3 ] && grep -qF "$not_a_file" <<<"$out" || fail "--out $target: exit $code: $out"
done

# Standard output closed or full: the command fails and says so.
set +e
err=$("$W" "$CLI" history --data-dir "$D" 2>&1 >&-); code=$?
set -e
[ $code = 3 ] && grep -qF "標準出力に書けなかった" <<<"$err" || fail "history >&-: exit $code: $err"
set +e
err=$("$W" "$CLI" history --data-dir "$D" 2>&1 >/dev/full); code=$?
set -e
[ $code = 3 ] && grep -qF "標準出力に書けなかった" <<<"$err" || fail "history >/dev/full: exit $code: $err"

# A pipe whose reader has gone (what `| head -c 10` leaves once head ends).
/usr/bin/python3 - "$W" "$CLI" "$D" <<'PY' || fail "history into a pipe without a reader"
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run([sys.argv[1], sys.argv[2], "history", "--data-dir", sys.argv[3]], stdout=w, stderr=subprocess.PIPE)
err = p.stderr.decode("utf-8", "replace")
if p.returncode != 3 or "標準出力に書けなかった" not in err:
    print(f"exit {p.returncode}: {err}", file=sys.stderr)
    sys.exit(1)
PY

# A run whose run.json is gone, in a folder that cannot be written: show
# still shows it and says the document could not be put back.
# (Immutable rather than read-only: the tests may run as root.)
rm -f "$data/runs/$id/run.json"
chattr +i "$data/runs/$id" || fail "chattr +i"
cli show "$id" --data-dir "$D"
chattr -i "$data/runs/$id"
[ $code = 0 ] && grep -qF "run.json を戻せません" <<<"$out" || fail "read-only restore: exit $code: $out"
[ ! -e "$data/runs/$id/run.json" ] || fail "read-only restore wrote run.json"

# An existing file is read as a file, whatever it holds.
printf '\0' > "$root/nul-byte.json"
cli compare "$(win "$root/nul-byte.json")" "$id" --data-dir "$D"
[ $code = 3 ] && ! grep -qF "実行の指定の形が違う" <<<"$out" || fail "a file of one NUL byte: exit $code: $out"

# Every name given to delete is resolved before anything is removed: a good
# one beside one that names nothing removes nothing.
cli delete latest nosuch --data-dir "$D"
[ $code = 3 ] && grep -qF "何も消していません" <<<"$out" && ! grep -qF "消します: " <<<"$out" ||
  fail "delete of a good and a bad name: exit $code: $out"
[ -d "$data/runs/$id" ] && [ -f "$data/runs/$id/run.json" ] || fail "delete of a good and a bad name removed the run's folder"
[ "$(sqlite3 "$data/quarnel.db" "SELECT count(*) FROM run WHERE id = '$id'")" = 1 ] ||
  fail "delete of a good and a bad name removed the run's rows"

# A data folder that cannot be written (immutable: the tests may run as
# root, whom permissions do not stop) is named as the cause, not as a
# database file that cannot be opened; nothing runs.
chattr +i "$data" || fail "chattr +i"
cli run "$GAIN" --no-container --yes --data-dir "$D" --only load.speed
chattr -i "$data"
[ $code = 3 ] && grep -qF "データベースに書けない: データのフォルダー（$D）に書けない（" <<<"$out" \
  && ! grep -qF "unable to open database file" <<<"$out" || fail "run into a data folder that cannot be written: exit $code: $out"
# A save that a trigger of the database refuses says what the database said,
# never a guess at a run id that exists.
sqlite3 "$data/quarnel.db" "CREATE TRIGGER quarnel_test_refuses BEFORE INSERT ON run BEGIN SELECT RAISE(ABORT, 'refused by the test trigger'); END;"
cli run "$GAIN" --no-container --yes --data-dir "$D" --only load.speed
sqlite3 "$data/quarnel.db" "DROP TRIGGER quarnel_test_refuses"
grep -qF "データベースのトリガーが、書くのを止めた（SQLite: refused by the test trigger）" <<<"$out" \
  && ! grep -qF "同じ実行の ID" <<<"$out" || fail "a save refused by a trigger: exit $code: $out"
# "-0" is the seed 0.
cli run "$GAIN" --no-container --yes --no-save --seed -0 --data-dir "$D" --only load.speed
[ $code = 0 ] && grep -qF "、乱数の種 0）====" <<<"$out" || fail "--seed -0: exit $code: $out"
# No runner beside the program: the header says that nothing was loaded,
# never a load inside the container, with --no-container or without.
lone="$root/lone-bin"
mkdir -p "$lone"
cp "$CLI" "$lone/quarnel-cli.exe"
for command in "scan $GAIN --no-container --yes" "run $GAIN --no-container --yes --only load.speed" "scan $GAIN"; do
  set +e
  # shellcheck disable=SC2086
  out=$("$W" "$lone/quarnel-cli.exe" $command --data-dir "$D" 2>&1); code=$?
  set -e
  [ $code = 3 ] && grep -qF "スキャン（実行役を起動していないので、プラグインは読み込んでいない）" <<<"$out" \
    && ! grep -qF "の実行役で読み込みました" <<<"$out" && grep -qF "実行役が見つからない: " <<<"$out" ||
    fail "$command without a runner: exit $code: $out"
done
# Without a display (no X display for Wine) the editor tests are not run, as
# the usage says: planned as not run with the reason, no runner started for them.
set +e
out=$(env -u DISPLAY "$W" "$CLI" run "$GAIN" --no-container --yes --no-save --only ui.open-once --data-dir "$D" 2>&1); code=$?
set -e
[ $code = 0 ] && grep -qF "画面のある環境ではない（ウィンドウを作れない（描く画面につながっていない" <<<"$out" \
  && grep -qF "実行役: テストのために 0 回起動した" <<<"$out" || fail "a run without a display: exit $code: $out"
# A contained scan or run on a Windows without AppContainer (this one) says
# how to run anyway: the option and its consent.
for command in "scan $GAIN" "run $GAIN --only load.speed"; do
  # shellcheck disable=SC2086
  cli $command --data-dir "$D"
  [ $code = 3 ] && grep -qF "AppContainer がないので、閉じ込めの中では動かせません。閉じ込めずに動かすには --no-container を付けてください" <<<"$out" ||
    fail "$command without AppContainer: exit $code: $out"
done

# The data folder's drive taken away during a run (a Wine drive letter over a
# folder that is then moved away, leaving the empty folder a mount leaves):
# a plug-in that crashes once its own module is gone is dumped after that.
# Nothing is made again under the drive (no run folder, no dump, no
# history), no run.json is named as the result, and the cause said is the
# data folder gone, never another Windows nor the plug-in.
drive="$root/drive"
letter="$build/wineprefix/dosdevices/p:"
mkdir -p "$drive"
ln -sfn "$drive" "$letter"
trap 'rm -f "$letter"' EXIT
# The sandboxes stay on another drive: the runner's crash is seen and dumped.
"$W" "$CLI" run "$(win "$build/plugins/QuarnelCrashesWhenItsDriveGoes.vst3")" --no-container --yes --data-dir 'P:\data' \
  --work-dir "$(win "$root/drive-work")" --only load.block-sizes --only load.speed >"$root/drive.out" 2>&1 &
pid=$!
waiting=""
for _ in $(seq 1 2400); do
  waiting=$(ls "$drive"/data/runs/*/plugin/QuarnelCrashesWhenItsDriveGoes.vst3/Contents/x86_64-win/waiting.txt 2>/dev/null | head -n 1 || true)
  [ -n "$waiting" ] && break
  sleep 0.05
done
[ -n "$waiting" ] || { kill $pid 2>/dev/null || true; fail "drive: the plug-in never waited: $(head -c 3000 "$root/drive.out")"; }
mv "$drive" "$root/drive-gone"
mkdir "$drive"
wait $pid || true
rm -f "$letter"
trap - EXIT
[ -z "$(ls -A "$drive")" ] || fail "drive: made again under the drive: $(find "$drive" | head)"
! grep -qE '^結果: P:\\data\\runs\\.*run\.json' "$root/drive.out" || fail "drive: a run.json is named as the result: $(grep '^結果' "$root/drive.out")"
grep -qF "データのフォルダー（P:\data）が、実行の途中でなくなった（移されたか消されたか、ドライブが外された）" "$root/drive.out" ||
  fail "drive: the data folder gone is not said: $(tail -c 3000 "$root/drive.out")"
! grep -qF "別の Windows（Wine なら別のプレフィックス）" "$root/drive.out" || fail "drive: another Windows is named as the cause"
grep -qF "ごと、実行の途中でなくなった（移されたか消されたか、ドライブが外された。プラグインのせいではない）" "$root/drive.out" &&
  ! grep -qF "プラグインが自分のバンドルのファイルを書き換えた" "$root/drive.out" ||
  fail "drive: the copy gone with the drive is put on the plug-in: $(grep -F '作業用の写し' "$root/drive.out" | head -3)"

# The history removed, replaced by another file, or its whole data folder
# moved away while a run goes on: nothing is saved into a new or another
# history, and the old place is not made again.
# during_run <what> [test...] (load.speed and load.block-sizes unless given):
# makes the change once the scan's document is in the new run folder, with
# quarnel-cli stopped (SIGSTOP) while it is made, and only when the run's
# document is not there yet: the save, the run's last step, writes it first,
# so the change came before the save for certain. Sets `new` (the run's
# folder) and `acted` (0: the run had reached its save, or ended, before the
# moment, and nothing was changed); during_run_acted tries until it acted,
# five times at most.
during_run() {
  local what=$1; shift
  local tests=("$@")
  [ ${#tests[@]} != 0 ] || tests=(load.speed load.block-sizes)
  local only=()
  for t in "${tests[@]}"; do only+=(--only "$t"); done
  local before
  before=$(ls "$data/runs")
  "$W" "$CLI" run "$GAIN" --no-container --yes --data-dir "$D" "${only[@]}" >"$root/during-$what.out" 2>&1 &
  local pid=$!
  new=""
  acted=0
  for _ in $(seq 1 12000); do
    new=$(comm -13 <(printf '%s\n' "$before" | sort) <(ls "$data/runs" | sort) | grep -v lock | head -n 1 || true)
    [ -n "$new" ] && [ -e "$data/runs/$new/scan.json" ] && break
    new=""
    sleep 0.01
  done
  [ -n "$new" ] || { wait $pid || true; fail "$what: the run made no run folder: $(head -c 2000 "$root/during-$what.out")"; }
  if kill -STOP "$pid" 2>/dev/null; then
    if ! compgen -G "$data/runs/$new/run.json*" >/dev/null; then
      acted=1
      case $what in
        removed) rm -f "$data/quarnel.db" ;;
        replaced) cp "$data/quarnel.db" "$root/copy.db" && mv "$root/copy.db" "$data/quarnel.db" ;;
        moved) mv "$data" "$root/moved" ;;
        sandbox) rm -rf "$data/w/"* ;;
      esac
    fi
    kill -CONT "$pid"
  fi
  wait $pid || true
}
during_run_acted() {
  for try in 1 2 3 4 5; do
    during_run "$@"
    [ $acted = 0 ] || return 0
    echo "$1, try $try: the run reached its save before the change; once more"
  done
  fail "$1: no change came before the run's save in five runs: $(cat "$root/during-$1.out")"
}
during_run_acted removed
grep -qF "が、実行の途中で消された" "$root/during-removed.out" || fail "removed: $(cat "$root/during-removed.out")"
grep -qF "この実行の記録: " "$root/during-removed.out" || fail "removed: no place of the document: $(cat "$root/during-removed.out")"
[ ! -e "$data/quarnel.db" ] || fail "removed: a new history was made"
[ -f "$data/runs/$new/run.json" ] || fail "removed: the run's document is not in its folder"
cp "$root/quarnel.db.saved" "$data/quarnel.db"
# That run ended unsaved and holds no lock: history names its folder with
# the command that removes it all the same.
cli history --data-dir "$D"
grep -qF "quarnel-cli delete $new --data-dir \"$D\"" <<<"$out" || fail "the unsaved run's folder is not named: $out"
during_run_acted replaced
grep -qF "が、実行の途中で別のファイルに入れ替わった" "$root/during-replaced.out" || fail "replaced: $(cat "$root/during-replaced.out")"
[ "$(sqlite3 "$data/quarnel.db" "SELECT count(*) FROM run WHERE id = '$new'")" = 0 ] || fail "replaced: saved into the other file"
# The sandbox removed: a session whose runner starts after it is gone names
# what is missing, not the system's words for a start that failed on it.
# Runners start ahead (the first four test sessions' beside the intake, each
# later one while the session before unloads the plug-in), so a removal once
# the scan's document is there comes before the starts of the later sessions
# only: six one-test sessions leave two of them. A run whose every runner had
# started before the removal (or that ended first) showed nothing: it is made
# again, five times at most, and the check fails if none showed a start that
# failed.
cp "$root/quarnel.db.saved" "$data/quarnel.db"
for try in 1 2 3 4 5; do
  during_run sandbox load.lifecycle.repeat load.block-sizes load.speed safe.nan-inf.signals ref.oversized-block ref.locale
  [ $acted = 1 ] && /usr/bin/python3 - "$data/runs/$new/run.json" <<'PY' && break
import json, sys
sessions = json.load(open(sys.argv[1], encoding="utf-8")).get("sessions", [])
sys.exit(0 if any(s.get("outcome") == "launch_failed" for s in sessions) else 1)
PY
  [ $try != 5 ] || fail "sandbox: in five runs no runner started after the sandbox was removed: $(cat "$root/during-sandbox.out")"
  echo "sandbox, try $try: every runner had started before the removal; once more"
done
! grep -qE "OS の番号 (267|126|3)）" "$root/during-sandbox.out" || fail "sandbox: raw platform words: $(grep -E "OS の番号" "$root/during-sandbox.out" | head -3)"
grep -qE "実行役が見つからない: |（フォルダー .* がない。実行の途中で、移されたか消された）" "$root/during-sandbox.out" \
  || fail "sandbox: the missing runner or folder is not named: $(cat "$root/during-sandbox.out")"
# The sandbox gone is said with its known cause: another Windows (a Wine
# prefix) on the same data folder.
! grep -qF "実行の途中で、移されたか消された）" "$root/during-sandbox.out" ||
  grep -qF "を別の Windows（Wine なら別のプレフィックス）からも使うと" "$root/during-sandbox.out" ||
  fail "sandbox: the known cause is not named: $(cat "$root/during-sandbox.out")"
during_run_acted moved
[ ! -e "$data" ] || fail "moved: the old data folder was made again: $(ls -R "$data" | head)"
grep -qF "$(win "$data")" "$root/during-moved.out" || fail "moved: the missing folder is not named: $(cat "$root/during-moved.out")"
grep -qF "データのフォルダー（$(win "$data")）が、実行の途中でなくなった" "$root/during-moved.out" \
  || fail "moved: the save does not name the missing data folder: $(cat "$root/during-moved.out")"
echo "faults e2e: all checks passed"
