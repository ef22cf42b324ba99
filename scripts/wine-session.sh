#!/usr/bin/env bash
# Runs a command with Wine ready for this build: under Xvfb (programs that open
# windows need a display), with the build's prefix created and one idle Wine
# process kept alive so that every program started meanwhile starts fast.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARNEL_BUILD_DIR:-$top/build}
if [ -z "${QUARNEL_IN_XVFB:-}" ]; then
  export QUARNEL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# Creates the prefix on first use.
"$build/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true
# The keep-alive program also starts the desktop process with its output
# going nowhere (see tools/wine_keepalive.cpp): wait until it has.
ready="$build/wine-desktop-ready"
rm -f "$ready"
"$build/wine-run.sh" "$build/bin/wine_keepalive.exe" "Z:${ready//\//\\}" >/dev/null 2>&1 &
keep=$!
cleanup() { kill "$keep" 2>/dev/null || true; wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 1 600); do
  [ -e "$ready" ] && break
  kill -0 "$keep" 2>/dev/null || break
  sleep 0.1
done
[ -e "$ready" ] || echo "wine-session: the Wine desktop did not start within 60 s" >&2
set +e
"$@"
rc=$?
set -e
exit $rc
