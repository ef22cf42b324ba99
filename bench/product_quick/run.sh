#!/usr/bin/env bash
# A quick run of QuarnelProductSize (a 21 MB module, 2,500 parameters, a
# 50 KB state, an editor) beside the same run of QuarnelGain, a bare start of
# the runner, and a plain read and a plain load of each module, in the same
# rounds (target: the product's quick run at most 0.8 times the stand-in of
# the peer's lightest level the benchmark prints, see main.cpp).
#   bench/run.sh product_quick [rounds]
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
work="$build/test-tmp/bench_product_quick"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
win() { echo "Z:$(echo "$1" | tr '/' '\\')"; }
"$build/wine-run.sh" "$build/bin/bench_product_quick.exe" "$(win "$build/plugins/QuarnelProductSize.vst3")" \
  "$(win "$build/plugins/QuarnelGain.vst3")" "$(win "$work/data")" "${1:-5}" | tr -d '\r'
