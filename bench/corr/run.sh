#!/usr/bin/env bash
# The eight corr.* run functions other than corr.sample-rates together beside
# the gain plug-in's own process time for the same samples and block lengths
# (target: at most 10 times), and corr.sample-rates alone (target under 0.5 s).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
"$build/wine-run.sh" "$build/bin/bench_corr.exe" | tr -d '\r'
