#!/usr/bin/env bash
# Builds everything and runs the most complete user-facing check the project
# has: `quarnel-cli run` of the project's own well-behaved test plug-in, end to
# end (static inspection, staging, the scan session, one runner session per
# batch of the standard preset, judging, run.json and the report) under Wine,
# after the versions and the test catalogue.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$top/build}
export QUARNEL_BUILD_DIR=$build
"$top/scripts/build.sh"
"$top/scripts/wine-session.sh" bash -c '
  build="$1"
  set -e
  win() { printf "Z:%s" "$(printf "%s" "$1" | tr / "\\\\")"; }
  cli() { "$build/wine-run.sh" "$build/bin/quarnel-cli.exe" "$@"; }
  echo "\$ quarnel-runner-x64 --version"
  "$build/wine-run.sh" "$build/bin/quarnel-runner-x64.exe" --version
  echo "\$ quarnel-cli --version"
  cli --version
  echo "\$ quarnel-cli tests   (first lines)"
  cli tests | head -n 12
  echo "\$ quarnel-cli profile"
  cli profile | head -n 12
  # Wine has no AppContainer: the runner runs outside it, with consent given.
  echo "\$ quarnel-cli run QuarnelGain.vst3 --no-container --yes"
  set +e
  cli run "$(win "$build/plugins/QuarnelGain.vst3")" --no-container --yes --data-dir "$(win "$build/check-data")"
  rc=$?
  set -e
  echo "quarnel-cli run ended with exit code $rc"
  exit $rc
' _ "$build"
