#!/usr/bin/env bash
# The first quick run of QuarnelGain in a new Wine prefix with a new data
# folder, as a CI job's first check starts, beside warm runs in the same
# prefix measured in the same round: the same data folder again, and a new
# data folder in the warm prefix (target: the first run at most 1.2 times the
# warm one). Each round makes its prefix anew; what Wine itself does once for
# a new prefix and a new server, before any program of ours, is not counted:
# the prefix's making (wineboot, some 10 s) and the start of Wine's own
# processes for the first program (the server and its services, some 0.4 s,
# timed here with a program of Wine's own). The desktop process is not
# started before: the first program to want it starts it, as in a job.
#   bench/run.sh cold_start [rounds]
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
rounds=${1:-3}
work="$build/test-tmp/bench_cold_start"
rm -rf "$work"; mkdir -p "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
win() { echo "Z:$(echo "$1" | tr '/' '\\')"; }
plugin=$(win "$build/plugins/QuarnelGain.vst3")
now() { date +%s.%N; }
# One quick run into the data folder $1; prints its wall time in seconds.
quick() {
  local s e
  s=$(now)
  wine "$build/bin/quarnel-cli.exe" run "$plugin" --preset quick --no-container --yes --data-dir "$(win "$1")" \
    > "$work/output.txt" 2>&1 || { cat "$work/output.txt" >&2; echo "quick run failed" >&2; exit 1; }
  e=$(now)
  echo "$e - $s" | bc -l
}
cold=(); warm=(); fresh=(); wine_first=(); wine_again=()
for round in $(seq 1 "$rounds"); do
  export WINEPREFIX="$work/prefix-$round"
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1; wineserver -w
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  wineserver -w
  # The server stays up between the runs, as in a job that runs one command
  # after another; Wine's own first program starts its processes.
  wineserver -p
  s=$(now); wine cmd /c exit 0 >/dev/null 2>&1; e=$(now); wine_first+=("$(echo "$e - $s" | bc -l)")
  s=$(now); wine cmd /c exit 0 >/dev/null 2>&1; e=$(now); wine_again+=("$(echo "$e - $s" | bc -l)")
  c=$(quick "$work/data-$round")
  w1=$(quick "$work/data-$round")
  f=$(quick "$work/data-$round-b")
  w2=$(quick "$work/data-$round")
  cold+=("$c"); warm+=("$(echo "($w1 + $w2) / 2" | bc -l)"); fresh+=("$f")
  printf 'round %d: first run %.3f s, warm %.3f s and %.3f s, a new data folder in the warm prefix %.3f s\n' \
    "$round" "$c" "$w1" "$w2" "$f"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
mc=$(median "${cold[@]}"); mw=$(median "${warm[@]}"); mf=$(median "${fresh[@]}")
printf 'medians of %d rounds: first run %.3f s, warm %.3f s, new data folder in a warm prefix %.3f s\n' "$rounds" "$mc" "$mw" "$mf"
printf "Wine's own program (cmd /c exit 0) in the new prefix: first %.3f s (the server's processes start), then %.3f s\n" \
  "$(median "${wine_first[@]}")" "$(median "${wine_again[@]}")"
ratio=$(echo "$mc / $mw" | bc -l)
held=$(echo "$ratio <= 1.2" | bc -l)
printf 'first run / warm = %.2f (target <= 1.20: %s)\n' "$ratio" "$([ "$held" = 1 ] && echo held || echo 'NOT held')"
# Were our first run Wine's first program too, it would wait for Wine's own
# processes as well.
with_wine=$(echo "($mc + $(median "${wine_first[@]}") - $(median "${wine_again[@]}")) / $mw" | bc -l)
printf "with Wine's own start of its processes added to the first run: %.2f\n" "$with_wine"
