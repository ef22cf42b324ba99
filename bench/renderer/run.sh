#!/usr/bin/env bash
# Renderer overhead per block beside the gain plug-in's own process cost
# (target under 2 us per 64-sample block), and load.block-sizes on the gain
# plug-in (target under 3 s).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_renderer.exe" | tr -d '\r'
