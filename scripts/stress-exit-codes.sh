#!/usr/bin/env bash
# Not part of CI: many quick `quarnel-cli run`s, each of one load test of the
# project's gain plug-in (its editor tests left out, as most quick runs do,
# and every 10th run with the editor's opening test, so that a capture is
# made too), counting the runs that end with an exit code other than the
# documented 0, 1, 2 and 3. Prints every such run and the count; fails when
# the count is not 0.
#   scripts/stress-exit-codes.sh [runs]   (default 300; builds what it runs first)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$top/build}
export QUARNEL_BUILD_DIR=$build
runs=${1:-300}
[ -f "$build/build.ninja" ] || "$top/scripts/build.sh" >/dev/null
cmake --build "$build" --target quarnel-cli quarnel-runner-x64 wine_keepalive QuarnelGain >/dev/null
"$top/scripts/wine-session.sh" bash -c '
  build="$1"; runs="$2"
  win() { printf "Z:%s" "$(printf "%s" "$1" | tr / "\\\\")"; }
  data="$build/stress-exit-codes"
  rm -rf "$data"
  plugin=$(win "$build/plugins/QuarnelGain.vst3")
  odd=0
  declare -A seen=()
  start=$(date +%s)
  for i in $(seq 1 "$runs"); do
    if [ $((i % 10)) = 0 ]; then set -- --only ui.open-once
    else set -- --only load.bus-arrangements --no-editor; fi
    "$build/wine-run.sh" "$build/bin/quarnel-cli.exe" run "$plugin" --no-container --yes --no-compare \
      --data-dir "$(win "$data")" "$@" >"$build/stress-exit-codes.out" 2>&1
    rc=$?
    seen[$rc]=$(( ${seen[$rc]:-0} + 1 ))
    case $rc in
      0|1|2|3) ;;
      *) odd=$((odd + 1)); echo "run $i ($*): exit code $rc"; tail -5 "$build/stress-exit-codes.out" ;;
    esac
  done
  echo "$runs runs in $(( $(date +%s) - start )) s; exit codes:$(for c in "${!seen[@]}"; do printf " %s×%s" "$c" "${seen[$c]}"; done)"
  echo "runs with an exit code outside 0-3: $odd"
  rm -rf "$data"
  [ "$odd" = 0 ]
' _ "$build" "$runs"
