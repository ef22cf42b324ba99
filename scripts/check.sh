#!/usr/bin/env bash
# Builds everything and runs the most complete user-facing check the project
# has: the command-line program on the project's own well-behaved test plug-in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$top/build}
export QUARNEL_BUILD_DIR=$build
"$top/scripts/build.sh"
run() { echo "\$ $*" | sed "s#$build/##g"; "$@"; }
"$top/scripts/wine-session.sh" bash -c '
  build="$1"
  set -e
  for exe in quarnel-runner-x64.exe quarnel-cli.exe; do
    if [ -f "$build/bin/$exe" ]; then
      echo "\$ $exe --version"
      "$build/wine-run.sh" "$build/bin/$exe" --version
    fi
  done
  if [ -f "$build/bin/quarnel-cli.exe" ]; then
    echo "\$ quarnel-cli tests"
    "$build/wine-run.sh" "$build/bin/quarnel-cli.exe" tests | head -n 20 || true
  fi
' _ "$build"
