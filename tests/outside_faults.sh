#!/usr/bin/env bash
# Faults injected from outside into the real quarnel-cli under Wine, each
# judged by what the program then says:
#  - the runner killed from outside 50-150 ms into the scan session: the
#    plug-in was not called yet, so LOAD-01 is not run with that reason,
#    never the plug-in's crash;
#  - another program in place of quarnel-runner-x64.exe (quarnel-cli itself,
#    which never says hello): `scan` and `run` name the installation, no
#    failure of the plug-in;
#  - a run killed while it runs: its folder and lock stay, `history` names
#    them with the command that removes them, and that command does;
#  - the first save of a new data folder killed at each of its moments (the
#    run's document piece, the history's piece, its journal, the history
#    moved into place, the save's journal): no empty history locks the
#    folder, `history` names the killed run's folder, and the next run saves;
#  - our own copy of the plug-in in the run folder removed, or cut to
#    nothing (an antivirus), or the drive of the run folder gone, while a
#    run goes on, in its scan or between its test sessions: the tests are
#    not run, the copy is named, nothing is booked against the plug-in,
#    exit 3;
#  - the adapter listing (quarnel-runner-x64 --list-gpus) killed: the scan
#    records the listing as failed with its reason, not as a PC without
#    adapters;
#  - quarnel-cli killed while the Job-limit probe's suspended copy of it
#    waits: the copy goes with it.
# A kill whose moment is a race (1, 3, 4, 6, 7) is tried again until it lands;
# the kills that landed are counted over the whole run, and a check whose
# moment was never reached fails: no check passes without having seen its
# fault.
#   outside_faults.sh <build folder>
set -euo pipefail
build=$1
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
root="$build/test-tmp/outside-faults"
rm -rf "$root"
mkdir -p "$root"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
GAIN=$(win "$build/plugins/QuarnelGain.vst3")
fail() { echo "FAIL: $*" >&2; exit 1; }
has() { grep -qF -- "$2" <<<"$1"; }
# The kills that landed and the attempts made, per check, for the summary.
tally=""
count_kills() { tally="$tally  $1: $2 of $3 attempts"$'\n'; }

# The Linux process ids of this prefix's Wine processes whose command line
# names `pattern`; only processes this script started carry its folders.
ours() {
  local pattern=$1 pid
  for pid in $(pgrep -f -- "$pattern" || true); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -x "WINEPREFIX=$WINEPREFIX" >/dev/null && echo "$pid"
  done
}
export WINEPREFIX=${WINEPREFIX:-$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$W")}

# The processes whose command line names `pattern` and that carry
# QUARNEL_FAULT_TAG=`tag`: a program this script started with it, and
# everything that program starts (whose environment Wine makes anew from the
# program's, without WINEPREFIX).
tagged() {
  local pattern=$1 tag=$2 pid
  for pid in $(pgrep -f -- "$pattern" || true); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -x "QUARNEL_FAULT_TAG=$tag" >/dev/null && echo "$pid"
  done
  return 0
}

# Asks `tagged` every 10 ms, for up to `tries` × 10 ms of wall time (each
# question itself takes time on a busy PC, so the bound is the clock's, not a
# count), until what it gives is there (`want` some) or gone (`want` none);
# the last answer is in $found. With a `job`, a wait for some ends as soon as
# that job has ended without it (return 2): the moment was missed.
poll_tagged() {
  local want=$1 pattern=$2 tag=$3 tries=$4 job=${5:-} end
  end=$((SECONDS + (tries + 99) / 100))
  while :; do
    found=$(tagged "$pattern" "$tag")
    if [ "$want" = some ]; then [ -n "$found" ] && return 0; else [ -z "$found" ] && return 0; fi
    if [ -n "$job" ] && ! kill -0 "$job" 2>/dev/null; then
      found=$(tagged "$pattern" "$tag")
      [ -n "$found" ] && return 0
      return 2
    fi
    ((SECONDS < end)) || return 1
    sleep 0.01
  done
}

# Waits (up to 120 s of wall time) until a process whose command line names
# `pattern` runs; its ids are in $pids. With a `job`, the wait ends as soon as
# that job has ended without one being seen (return 2): the moment was missed,
# which a short session on a busy PC can make happen.
wait_for() {
  local pattern=$1 job=${2:-} end=$((SECONDS + 120))
  while :; do
    pids=$(ours "$pattern")
    [ -n "$pids" ] && return 0
    if [ -n "$job" ] && ! kill -0 "$job" 2>/dev/null; then
      pids=$(ours "$pattern")
      [ -n "$pids" ] && return 0
      return 2
    fi
    ((SECONDS < end)) || return 1
    sleep 0.01
  done
}

# 1. The runner of the scan session killed from outside, as soon as it is
# seen (the whole scan session of the gain plug-in takes about 100 ms, and a
# runner says hello within some 50 ms of showing). A kill that came after the
# load command is the other side of the rule (the plug-in may have been
# called); attempts go on until one came before, and when none does the
# check fails: the rule was never seen from outside.
early=0
tries=0
for attempt in $(seq 1 10); do
  tries=$attempt
  data="$root/kill-runner-$attempt"
  mkdir -p "$data"
  out="$data.out"
  "$W" "$CLI" scan "$GAIN" --no-container --yes --data-dir "$(win "$data")" >"$out" 2>&1 &
  job=$!
  seen=0
  wait_for "kill-runner-$attempt.w.*quarnel-runner-x64" "$job" || seen=$?
  if [ "$seen" = 2 ]; then
    wait "$job" || true
    echo "note: attempt $attempt: the scan ended before its runner was seen"
    continue
  fi
  [ "$seen" = 0 ] || { kill "$job" 2>/dev/null; fail "no runner started ($attempt)"; }
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null || true; done
  set +e
  wait "$job"
  code=$?
  set -e
  text=$(cat "$out")
  if has "$text" "終わる指示を受ける前に勝手に終わった" || has "$text" "実行役: 正しく終わった"; then
    echo "note: attempt $attempt: the kill came after the plug-in was called"
    continue
  fi
  has "$text" "[落ちた・固まった] LOAD-01" && fail "a kill from outside booked as the plug-in's crash: $text"
  has "$text" "[未実施] LOAD-01  プラグインを呼ぶ前に実行役が止まったので、判定できない: " ||
    fail "LOAD-01 does not name the stop before the plug-in: $text"
  has "$text" "プラグインのせいではない" || fail "the reason is not named: $text"
  [ "$code" = 2 ] || fail "exit code $code after a kill"
  early=1
  echo "runner killed from outside before the plug-in was called: LOAD-01 not run, exit $code"
  break
done
count_kills "runner killed before the plug-in was called" "$early" "$tries"
[ "$early" = 1 ] || fail "no kill of the scan's runner landed before the plug-in was called in $tries attempts"

# 2. Another program in place of the runner. It also stands in for the
# adapter listing, which is not waited for once the session found that the
# runner never said hello: the scan records the listing as failed.
bin="$root/wrong-bin"
mkdir -p "$bin"
cp "$CLI" "$bin/quarnel-cli.exe"
cp "$CLI" "$bin/quarnel-runner-x64.exe"
for command in scan run; do
  data="$root/wrong-runner-$command"
  set +e
  if [ "$command" = run ]; then
    text=$("$W" "$bin/quarnel-cli.exe" run "$GAIN" --only load.speed --no-container --yes --data-dir "$(win "$data")" 2>&1)
  else
    text=$("$W" "$bin/quarnel-cli.exe" scan "$GAIN" --no-container --yes --data-dir "$(win "$data")" 2>&1)
  fi
  code=$?
  set -e
  has "$text" "[落ちた・固まった]" && fail "a wrong runner booked as the plug-in's crash ($command): $text"
  has "$text" "不合格 1（LOAD-01）" && fail "a wrong runner booked as the plug-in's failure ($command): $text"
  has "$text" "[未実施] LOAD-01  プラグインを呼ぶ前に実行役が止まったので、判定できない: " ||
    fail "LOAD-01 does not name the runner ($command): $text"
  has "$text" "別のプログラム" || fail "the installation is not named ($command): $text"
  has "$text" "※ GPU は分からない: GPU の" || fail "the adapters are not said to be unknown ($command): $text"
  grep -qF '"gpus_error": "GPU の' "$data"/runs/*/scan.json ||
    fail "the listing is not recorded as failed ($command): $(cat "$data"/runs/*/scan.json)"
  echo "wrong runner, $command: LOAD-01 not run, the adapters unknown, exit $code"
done
# A program that never answers in place of the runner (the stand-in for
# pluginval, told to keep silent): its listing would only end at its time-out
# (30 s); it is ended as soon as the session ended without a hello.
silent="$root/silent-bin"
mkdir -p "$silent"
cp "$CLI" "$silent/quarnel-cli.exe"
cp "$build/bin/pluginval-standin.exe" "$silent/quarnel-runner-x64.exe"
data="$root/silent-runner"
started=$(date +%s)
set +e
text=$(QUARNEL_STANDIN_MODE=silent "$W" "$silent/quarnel-cli.exe" scan "$GAIN" --no-container --yes \
  --data-dir "$(win "$data")" 2>&1)
code=$?
set -e
has "$text" "[未実施] LOAD-01  プラグインを呼ぶ前に実行役が止まったので、判定できない: " ||
  fail "LOAD-01 does not name the silent runner: $text"
has "$text" "※ GPU は分からない: GPU の一覧を待たずに止めた: 一覧を出すのと同じ実行役のプログラムが、スキャンでやりとりを始めなかった" ||
  fail "the listing of a silent runner was waited for, or not said: $text"
grep -qF '"gpus_error": "GPU の一覧を待たずに止めた' "$data"/runs/*/scan.json ||
  fail "the cut listing is not recorded: $(cat "$data"/runs/*/scan.json)"
echo "silent runner: the listing ended with the session ($(($(date +%s) - started)) s in all), exit $code"

# 3. A run killed while it runs: once its runner shows and its run folder is
# there (the runners start beside the intake, which makes the folder). A run
# that ended before the kill (its own exit code, not the kill's) left nothing
# to see and is made again; one never killed while it ran fails the check.
killed=0
tries=0
for attempt in $(seq 1 5); do
  tries=$attempt
  data="$root/killed-run-$attempt"
  mkdir -p "$data"
  D=$(win "$data")
  "$W" "$CLI" run "$GAIN" --only load.speed --no-container --yes --data-dir "$D" >"$data.out" 2>&1 &
  job=$!
  seen=0
  wait_for "killed-run-$attempt.w.*quarnel-runner-x64" "$job" || seen=$?
  [ "$seen" != 1 ] || { kill "$job" 2>/dev/null; fail "the run started no runner ($attempt)"; }
  for ((i = 0; i < 1200; i++)); do
    compgen -G "$data/runs/*-*-*/plugin" >/dev/null && break
    kill -0 "$job" 2>/dev/null || break
    sleep 0.01
  done
  for pid in $(ours "quarnel-cli.exe run .*killed-run-$attempt"); do kill -KILL "$pid" 2>/dev/null || true; done
  set +e
  wait "$job"
  code=$?
  set -e
  # The runner goes with its supervisor (its Job); wait for that.
  for ((i = 0; i < 3000; i++)); do
    [ -z "$(ours "killed-run-$attempt.*quarnel-runner-x64")" ] && break
    sleep 0.01
  done
  if [ "$code" != 137 ]; then
    echo "note: attempt $attempt: the run ended before the kill (exit $code)"
    continue
  fi
  killed=1
  break
done
count_kills "run killed while it ran" "$killed" "$tries"
[ "$killed" = 1 ] || fail "no kill of the run landed while it ran in $tries attempts"
ids=$(cd "$data/runs" && ls -d -- *-*-* 2>/dev/null | grep -v '\.lock$' || true)
[ "$(printf '%s\n' "$ids" | grep -c .)" = 1 ] || fail "one run folder expected, found: $ids"
id=$ids
[ -f "$data/runs/$id.lock" ] || fail "the killed run left no lock beside its folder"
listing=$("$W" "$CLI" history --data-dir "$D" 2>&1)
has "$listing" "quarnel-cli delete $id --data-dir \"$D\"" || fail "history does not name the killed run's folder: $listing"
removed=$("$W" "$CLI" delete "$id" --data-dir "$D" 2>&1) || fail "delete of the killed run's folder failed: $removed"
[ ! -e "$data/runs/$id" ] || fail "the killed run's folder stays after delete: $removed"
[ ! -e "$data/runs/$id.lock" ] || fail "the killed run's lock stays after delete"
listing=$("$W" "$CLI" history --data-dir "$D" 2>&1)
has "$listing" "$id" && fail "history still names the removed folder: $listing"
echo "killed run: named by history, removed by delete"

# 4. The first save of a new data folder killed at each moment of it (a file
# watch on what the save makes, in its order: the run's document piece in its
# folder, the history's piece made under a temporary name, that piece's
# journal, the history moved into place, the save's own journal; the whole
# save takes some 10-50 ms). A history comes into being whole or not at all,
# so what a kill leaves never refuses the folder: `history` lists nothing
# with exit 0 and names the killed run's folder, and the next run saves. A
# kill that came after the save's commit shows nothing; attempts go on until
# one came before, and a moment no kill met fails the check.
first=0
first_case=0
for moment in 'runs/*/run.json.tmp-*' 'quarnel.db.tmp-*' 'quarnel.db.tmp-*-journal' 'quarnel.db' 'quarnel.db-journal'; do
  met=0
  for attempt in $(seq 1 6); do
    tries=$attempt
    first_case=$((first_case + 1))
    data="$root/first-save-$first_case"
    mkdir -p "$data"
    D=$(win "$data")
    said=$(/usr/bin/python3 "$(dirname "$0")/kill_on_create.py" "$data" "$moment" "first-save-$first_case" \
      "$W" "$CLI" run "$GAIN" --only load.speed --no-container --yes --data-dir "$D" 2>"$data.out") ||
      fail "the file watch failed ($moment): $said $(tail -c 2000 "$data.out")"
    case $said in killed*) ;; *) fail "the first save made no $moment, or the kill missed the program: $(tail -c 2000 "$data.out")" ;; esac
    ids=$(cd "$data/runs" && ls -d -- *-*-* 2>/dev/null | grep -v '\.lock$' || true)
    [ "$(printf '%s\n' "$ids" | grep -c .)" = 1 ] || fail "one run folder expected ($moment): $ids"
    id=$ids
    if [ -s "$data/quarnel.db" ] && [ "$(sqlite3 "$data/quarnel.db" "SELECT count(*) FROM run WHERE id = '$id'")" = 1 ]; then
      echo "note: $moment, attempt $attempt: the kill came after the save's commit ($said)"
      continue
    fi
    left=$(ls "$data" | tr '\n' ' ')
    if [ -e "$data/quarnel.db" ] && [ ! -s "$data/quarnel.db" ]; then
      fail "the first save killed at $moment left an empty history ($said): $(ls -la "$data")"
    fi
    set +e
    listing=$("$W" "$CLI" history --data-dir "$D" 2>&1); code=$?
    set -e
    [ "$code" = 0 ] || fail "history refuses the folder of a first save killed at $moment ($said), exit $code: $listing"
    has "$listing" "保存してある実行は、ありません。" || fail "history after a kill at $moment lists runs: $listing"
    has "$listing" "quarnel-cli delete $id --data-dir \"$D\"" ||
      fail "history does not name the folder of the run killed at $moment: $listing"
    set +e
    again=$("$W" "$CLI" run "$GAIN" --only load.speed --no-container --yes --data-dir "$D" 2>&1); code=$?
    set -e
    [ "$code" = 0 ] || fail "the run after a first save killed at $moment, exit $code: $again"
    [ "$(sqlite3 "$data/quarnel.db" "SELECT count(*) FROM run")" = 1 ] || fail "the next run was not saved ($moment): $again"
    [ "$(sqlite3 "$data/quarnel.db" "PRAGMA integrity_check")" = ok ] || fail "the history fails its integrity check ($moment)"
    ! ls "$data" | grep -q '^quarnel\.db\.tmp-' || fail "pieces of the killed creation stay ($moment): $(ls "$data")"
    echo "first save killed ($said; left: $left): no empty history, the folder named by history, the next run saved"
    met=1
    first=$((first + 1))
    break
  done
  count_kills "first save killed at $moment" "$met" "$tries"
  [ "$met" = 1 ] || fail "no kill at $moment landed before the first save's commit in $tries attempts"
done

# 5. Our copy of the plug-in in the run folder removed, or cut to nothing,
# or the drive that holds the run folder gone, while the run goes on: done
# as soon as the scan's runner shows and the copy is there in full (the
# runners start beside the intake, before it has made the copy; the change
# waits a moment more for the intake's own check of it), or as soon as the
# runner of the first test session shows. The run has two test
# sessions after the scan, so a later session is always there to meet the
# change; a change that came after the last load shows nothing and is tried
# again. The drive is a letter of this prefix that names a folder; taking
# the letter away is what a share or a USB drive that went away does.
drive=q
trap 'rm -f "$WINEPREFIX/dosdevices/$drive:"' EXIT
for change in removed:scan cut:scan removed:tests cut:tests gone:scan; do
  how=${change%%:*} at=${change##*:}
  shown=0
  for attempt in 1 2 3; do
    name="copy-$how-$at-$attempt"
    data="$root/$name"
    mkdir -p "$data"
    D=$(win "$data")
    if [ "$how" = gone ]; then
      rm -f "$WINEPREFIX/dosdevices/$drive:"
      ln -s "$data" "$WINEPREFIX/dosdevices/$drive:"
      D="${drive^^}:\\data"
    fi
    QUARNEL_FAULT_TAG="$name" "$W" "$CLI" run "$GAIN" --only load.speed --only load.block-sizes --no-container --yes \
      --data-dir "$D" >"$data.out" 2>&1 &
    job=$!
    seen=0
    poll_tagged some "quarnel-runner-x64.exe --session" "$name" 12000 "$job" || seen=$?
    if [ "$seen" = 0 ] && [ "$at" = tests ]; then
      scan_runner=$found
      while :; do
        poll_tagged some "quarnel-runner-x64.exe --session" "$name" 12000 "$job" || { seen=$?; break; }
        [ "$found" != "$scan_runner" ] && [ -n "$(printf '%s\n' $found | grep -vxF -- "$scan_runner")" ] && break
        sleep 0.01
      done
    fi
    if [ "$seen" = 2 ]; then
      wait "$job" || true
      echo "note: copy $how ($at), attempt $attempt: the run ended before its runner was seen"
      continue
    fi
    [ "$seen" = 0 ] || { kill "$job" 2>/dev/null; fail "no runner started (copy $how, $at)"; }
    source_size=$(stat -c %s "$build/plugins/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3")
    for _ in $(seq 1 1200); do
      copied=$(stat -c %s "$data"/runs/*/plugin/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3 \
        "$data"/data/runs/*/plugin/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3 2>/dev/null | head -1 || true)
      [ "$copied" = "$source_size" ] && break
      kill -0 "$job" 2>/dev/null || break
      sleep 0.01
    done
    sleep 0.03
    case $how in
      # Away at once: removed file by file, the session's check would see
      # whichever file went first, and the copy half there.
      removed)
        for copy in "$data"/runs/*/plugin "$data"/data/runs/*/plugin; do
          [ -e "$copy" ] || continue
          gone=$(mktemp -d "$root/removed-copy.XXXXXX")
          mv "$copy" "$gone/plugin" && rm -rf "$gone"
        done ;;
      cut) for module in "$data"/runs/*/plugin/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3; do : >"$module"; done ;;
      gone) rm -f "$WINEPREFIX/dosdevices/$drive:" ;;
    esac
    set +e
    wait "$job"
    code=$?
    set -e
    [ "$how" = gone ] && rm -f "$WINEPREFIX/dosdevices/$drive:"
    text=$(cat "$data.out")
    if [ "$code" = 0 ] && ! has "$text" "Quarnel の作業用の写し"; then
      echo "note: copy $how ($at), attempt $attempt: the change came after the last load"
      continue
    fi
    # Changed while a test of the plug-in ran outside the AppContainer, as
    # the plug-in writing its own bundle changes it: a finding of that test,
    # with what changed; the run goes on from a copy made again, or stops
    # where none can be made.
    if has "$text" "プラグインが、自分のバンドルのファイルを書き換えた・消した（実行役の "; then
      has "$text" "のあいだ。AppContainer の外で動かした）: Contents/x86_64-win/QuarnelGain.vst3 " ||
        fail "what became of the copy ($how, $at) is not said with the finding: $text"
      [ "$code" = 1 ] || [ "$code" = 3 ] || fail "exit code $code after our copy was $how ($at) in a test: $text"
      echo "our copy $how while a test ran ($at): that test's finding, exit $code"
      shown=1
      break
    fi
    has "$text" "[不合格]" && fail "our copy $how ($at) booked as the plug-in's failure: $text"
    has "$text" "[落ちた・固まった]" && fail "our copy $how ($at) booked as the plug-in's crash: $text"
    has "$text" "Quarnel の作業用の写し（" || fail "the copy ($how, $at) is not named: $text"
    # Changed while a runner that loaded it lived, outside the AppContainer:
    # the session is named and the plug-in may have done it; else it is
    # said not to be the plug-in's. Gone with its whole drive, it is said
    # to be gone with the work folder, never put on the plug-in.
    if [ "$how" = gone ]; then
      has "$text" "ごと、実行の途中でなくなった（移されたか消されたか、ドライブが外された。プラグインのせいではない）: Contents/x86_64-win/QuarnelGain.vst3 " ||
        has "$text" "が、実行の途中で変わった・なくなった（プラグインのせいではない）: Contents/x86_64-win/QuarnelGain.vst3 " ||
        fail "what became of the copy ($how, $at) is not said: $text"
      ! has "$text" "プラグインが自分のバンドルのファイルを書き換えた" || fail "the copy gone with its drive ($at) is put on the plug-in: $text"
    else
      { has "$text" "のあいだに、変わった・なくなった（その前には、スキャンしたとおりだった）。AppContainer の外で動かしたので、プラグインが自分のバンドルのファイルを書き換えた・消したのかもしれない: Contents/x86_64-win/QuarnelGain.vst3 " ||
        has "$text" "が、実行の途中で変わった・なくなった（プラグインのせいではない）: Contents/x86_64-win/QuarnelGain.vst3 "; } ||
        fail "what became of the copy ($how, $at) is not said: $text"
    fi
    [ "$code" = 3 ] || fail "exit code $code after our copy was $how ($at): $text"
    echo "our copy $how during the run ($at): tests not run, the copy named, exit $code"
    shown=1
    break
  done
  [ "$shown" = 1 ] || fail "the copy was never changed before a session loaded it ($how, $at)"
done

# 6. The adapter listing killed as soon as it shows (it takes about a second
# under Wine): the scan's document records why the adapters are unknown, and
# its text says so. A listing that ended before the kill is tried again, and
# one that was never killed while it ran fails the check.
listed=0
tries=0
for attempt in $(seq 1 10); do
  tries=$attempt
  data="$root/kill-lister-$attempt"
  mkdir -p "$data"
  QUARNEL_FAULT_TAG="lister-$attempt" "$W" "$CLI" scan "$GAIN" --no-container --yes --data-dir "$(win "$data")" \
    >"$data.out" 2>&1 &
  job=$!
  seen=0
  poll_tagged some "quarnel-runner-x64.exe.*--list-gpus" "lister-$attempt" 12000 "$job" || seen=$?
  if [ "$seen" = 2 ]; then
    wait "$job" || true
    echo "note: attempt $attempt: the scan ended before its listing was seen"
    continue
  fi
  [ "$seen" = 0 ] || { kill "$job" 2>/dev/null; fail "no listing started ($attempt)"; }
  for pid in $found; do kill -KILL "$pid" 2>/dev/null || true; done
  set +e
  wait "$job"
  set -e
  text=$(cat "$data.out")
  document=$(cat "$data"/runs/*/scan.json)
  if grep -qF '"gpus_error": null' <<<"$document"; then
    echo "note: attempt $attempt: the listing ended before the kill"
    continue
  fi
  # A kill that lands while Wine still starts the listing fails its start
  # instead (CreateProcess then reports an internal error): recorded as
  # failed with that reason, which is just as true.
  reason="が、一覧を最後まで出さずに終わった"
  grep -qF '"gpus_error": "GPU の一覧を出すプログラムを起動できない: ' <<<"$document" &&
    reason="を起動できない: "
  grep -qF "\"gpus_error\": \"GPU の一覧を出すプログラム$reason" <<<"$document" ||
    fail "a killed listing is not recorded as failed: $document"
  has "$text" "※ GPU は分からない: GPU の一覧を出すプログラム$reason" ||
    fail "the scan does not say that the adapters are unknown: $text"
  echo "adapter listing killed: recorded as failed with its reason"
  listed=1
  break
done
count_kills "adapter listing killed while it ran" "$listed" "$tries"
[ "$listed" = 1 ] || fail "no kill of the adapter listing landed while it ran in $tries attempts"

# 7. quarnel-cli killed while the Job-limit probe's suspended copy of it (a
# quarnel-cli.exe without arguments) waits: the copy goes with it, and so
# does every other process it started (the adapter listing, which still runs
# then, a console host). The copies live some tens of milliseconds (a watch
# that reads /proc in a tight loop meets them). The kill is aimed at a copy
# that Wine has started (its command line is the Windows one): a copy still
# in Wine's own start-up, which a Job's end then meets before it is joined
# to Wine's server, can hang there for ever (Wine's doing, seen here about
# once in ten kills aimed at that first millisecond). A scan that ended
# before a copy was seen is tried again, and when none is ever seen the
# check fails.
aimed=0
tries=0
for attempt in $(seq 1 10); do
  tries=$attempt
  data="$root/kill-probe-$attempt"
  mkdir -p "$data"
  tag="probe-$attempt"
  said=$(/usr/bin/python3 "$(dirname "$0")/kill_when_seen.py" "$tag" '^[A-Za-z]:\\.*quarnel-cli\.exe$' \
    'quarnel-cli\.exe scan ' "$W" "$CLI" scan "$GAIN" --no-container --yes --data-dir "$(win "$data")" 2>"$data.out") ||
    fail "the process watch failed ($attempt): $said $(tail -c 2000 "$data.out")"
  if [ "$said" = ended ]; then
    echo "note: attempt $attempt: no probe copy seen before the scan ended"
    continue
  fi
  poll_tagged none '\.exe' "$tag" 3000 || {
    listing=$(for pid in $found; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done)
    for pid in $found; do kill -KILL "$pid" 2>/dev/null || true; done
    fail "processes it started outlived the killed quarnel-cli by 30 s ($attempt): $listing"
  }
  aimed=1
  echo "quarnel-cli killed while its probe copy waited ($said): no process of it left"
  break
done
count_kills "quarnel-cli killed while its probe copy waited" "$aimed" "$tries"
[ "$aimed" = 1 ] || fail "no kill landed while a probe copy waited in $tries attempts"
printf 'kills that landed, per check:\n%s' "$tally"
echo "all outside faults judged"
