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
#    them with the command that removes them, and that command does.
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
has() { printf '%s' "$1" | grep -qF -- "$2"; }

# The Linux process ids of this prefix's Wine processes whose command line
# names `pattern`; only processes this script started carry its folders.
ours() {
  local pattern=$1 pid
  for pid in $(pgrep -f -- "$pattern" || true); do
    { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
  done
}
export WINEPREFIX=${WINEPREFIX:-$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$W")}

# Waits (up to 120 s) until a process whose command line names `pattern` runs.
wait_for() {
  local pattern=$1 i
  for ((i = 0; i < 12000; i++)); do
    pids=$(ours "$pattern")
    [ -n "$pids" ] && return 0
    sleep 0.01
  done
  return 1
}

# 1. The runner of the scan session killed from outside, as soon as it is
# seen (the whole scan session of the gain plug-in takes about 100 ms, and a
# runner says hello within some 50 ms of showing). A kill that came after the
# load command is the other side of the rule (the plug-in may have been
# called); attempts go on until one came before, and when none does on this
# machine the decision is left to the session's unit tests (SessionTracker).
early=0
for attempt in 1 2 3 4 5 6; do
  data="$root/kill-runner-$attempt"
  mkdir -p "$data"
  out="$data.out"
  "$W" "$CLI" scan "$GAIN" --no-container --yes --data-dir "$(win "$data")" >"$out" 2>&1 &
  job=$!
  wait_for "kill-runner-$attempt.w.*quarnel-runner-x64" || { kill "$job" 2>/dev/null; fail "no runner started ($attempt)"; }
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
[ "$early" = 1 ] || echo "note: no kill landed before the plug-in was called on this machine"

# 2. Another program in place of the runner.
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
  echo "wrong runner, $command: LOAD-01 not run, exit $code"
done

# 3. A run killed while it runs.
data="$root/killed-run"
mkdir -p "$data"
D=$(win "$data")
"$W" "$CLI" run "$GAIN" --only load.speed --no-container --yes --data-dir "$D" >"$data.out" 2>&1 &
job=$!
wait_for "killed-run.w.*quarnel-runner-x64" || { kill "$job" 2>/dev/null; fail "the run started no runner"; }
for pid in $(ours "quarnel-cli.exe run .*killed-run"); do kill -KILL "$pid" 2>/dev/null || true; done
set +e
wait "$job"
set -e
# The runner goes with its supervisor (its Job); wait for that.
for ((i = 0; i < 3000; i++)); do
  [ -z "$(ours "killed-run.*quarnel-runner-x64")" ] && break
  sleep 0.01
done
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
echo "all outside faults judged"
# Only the timing of this machine kept the first fault from being shown.
[ "$early" = 1 ] || exit 77
