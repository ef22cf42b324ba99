#!/usr/bin/env bash
# Runs one benchmark by name: bench/run.sh NAME [args]. Each benchmark folder
# has a run.sh of its own that measures its figure and its reference.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=$1; shift
export QUARNEL_BUILD_DIR=${QUARNEL_BUILD_DIR:-$top/build}
# The normal build leaves the benchmarks out: build this one's programs first.
[ -f "$QUARNEL_BUILD_DIR/build.ninja" ] || "$top/scripts/build.sh"
cmake --build "$QUARNEL_BUILD_DIR" --target "quarnel_bench_$name" >&2
exec bash "$top/bench/$name/run.sh" "$@"
