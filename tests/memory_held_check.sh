#!/usr/bin/env bash
# The suite's result does not hang on the PC's free memory: with the free
# memory held under the memory guard by hold_memory.py, the same run of
# quarnel-cli is refused by the guard as it is (not given the tests' switch)
# and runs to its end with the switch the tests that start runners are given
# (QUARNEL_TEST_MEMORY_RESERVE_MB), and so does an end-to-end test about
# something else (runners started ahead of every session of a quick run).
# A case whose hold was lost while it ran (another program gave memory back
# faster than the holder took it) showed nothing and is tried again, up to
# three times; a case that never ran with the memory held fails.
#   memory_held_check.sh <build folder>
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
root="$build/test-tmp/memory-held"
rm -rf "$root"
mkdir -p "$root"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
switch=${QUARNEL_TEST_MEMORY_RESERVE_MB:-}
[ -n "$switch" ] || fail "QUARNEL_TEST_MEMORY_RESERVE_MB is not given: run this check through CTest"
GAIN=$(win "$build/plugins/QuarnelGain.vst3")
D=$(win "$root/data")
run_gain=("$W" "$CLI" run "$GAIN" --no-container --yes --no-save --only load.speed --data-dir "$D")

# held <name> <command...>: runs the command with the memory held; sets code
# (75: the hold was lost) and keeps the output in $root/<name>.out.
held() {
  local name=$1; shift
  /usr/bin/python3 "$here/hold_memory.py" "$@" >"$root/$name.out" 2>&1 </dev/null
  code=$?
  [ $code != 70 ] || fail "$name: the memory could not be held: $(cat "$root/$name.out")"
}

# The guard as it is: the run is refused before any runner starts, with the
# free memory the product read under its reserve (15 % of the memory) plus
# the start margin.
seen=""
for try in 1 2 3; do
  held guard env -u QUARNEL_TEST_MEMORY_RESERVE_MB "${run_gain[@]}"
  words=$(grep -oE "この PC の空きメモリ（[0-9]+ MB）が、歯止めの残す量（[0-9]+ MB）に起動の余裕（256 MB）を足した量より少ないので、実行役を起動しなかった" \
    "$root/guard.out" | head -n 1)
  if [ -n "$words" ]; then seen=$words; break; fi
  [ $code = 75 ] || fail "guard: the run was not refused with the memory held (exit $code): $(cat "$root/guard.out")"
  echo "guard, try $try: the hold was lost; once more"
done
[ -n "$seen" ] || fail "guard: the memory was never held through the run: $(cat "$root/guard.out")"
[ $code = 2 ] || [ $code = 75 ] || fail "guard: exit $code, not 2: $(cat "$root/guard.out")"
read -r free kept < <(sed -E 's/[^0-9]*([0-9]+) MB[^0-9]*([0-9]+) MB.*/\1 \2/' <<<"$seen")
reserve=$(grep -oE "reserve [0-9]+ MB" "$root/guard.out" | grep -oE "[0-9]+")
[ "$kept" = "$reserve" ] || fail "guard: the reserve said ($kept MB) is not 15 % of the memory ($reserve MB): $seen"
[ $((free)) -lt $((kept + 256)) ] || fail "guard: the free memory said ($free MB) is not under the guard: $seen"
echo "guard: $seen"

# held_pass <name> <command...>: the command passes with the memory held
# throughout.
held_pass() {
  local name=$1
  for try in 1 2 3; do
    held "$@"
    [ $code = 0 ] && { echo "$name: passed with the memory held ($(grep -oE "highest free while held [0-9]+ MB" "$root/$name.out"))"; return; }
    [ $code = 75 ] || fail "$name: exit $code with the memory held: $(tail -c 6000 "$root/$name.out")"
    echo "$name, try $try: the hold was lost; once more"
  done
  fail "$name: the memory was never held through it: $(tail -c 3000 "$root/$name.out")"
}
held_pass run-with-switch "${run_gain[@]}"
grep -qF "load.speed" "$root/run-with-switch.out" || fail "run-with-switch: the test is not reported: $(cat "$root/run-with-switch.out")"
held_pass runner-ahead bash "$here/../tools/run_gtest.sh" "$W" "$build/bin/e2e_runner_ahead_test.exe"
echo "memory held: all checks passed"
