#!/usr/bin/env bash
# Runs one benchmark by name: bench/run.sh NAME [args]. Each benchmark folder
# has a run.sh of its own that measures its figure and its reference.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
export QUARNEL_BUILD_DIR=${QUARNEL_BUILD_DIR:-$top/build}
exec bash "$top/bench/$name/run.sh" "$@"
