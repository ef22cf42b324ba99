#!/usr/bin/env bash
# Per-user setup under Wine, in test locations of the build's prefix:
#   setup --yes into fresh locations, less an empty program's start, beside
#   `xcopy /e /i` of the same distribution folder (target: at most 2x), and a
#   reinstall over it (at most 2.5x);
#   a hand-off uninstall until the install folder is gone, beside a direct
#   uninstall of the same installation from outside it (at most 3x).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
cmake --build "$build" --target quarnel_dist bench_setup >/dev/null
dist="Z:$(echo "$build/distribution/PluginQuarnel-1.0.0" | tr '/' '\\')"
root="Z:$(echo "$build/test-tmp/bench-setup" | tr '/' '\\')"
"$build/wine-run.sh" "$build/bin/bench_setup.exe" "$dist" "$root" "$@" 2>/dev/null | tr -d '\r'
