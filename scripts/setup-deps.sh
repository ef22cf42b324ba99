#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine and
# fetches the third-party sources we compile ourselves (SQLite, Dear ImGui)
# into .deps/, which git ignores. Safe to run again: finished steps are skipped.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"
mkdir -p "$deps"

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 wine xvfb xauth cmake ninja-build ccache googletest nlohmann-json3-dev
  libz-mingw-w64-dev tcl dpkg-dev xz-utils gcc make sox fonts-dejavu-core
  sqlite3
  fonts-noto-cjk
  fonts-ipafont-gothic
  fonts-symbola
  python3-fonttools
  liblnk-utils
  poppler-utils
  libreoffice-writer-nogui
  tmux
  zip
  unzip
  libxml2-utils
  python3-junitparser
  python3-html5lib
  chromium
  python3-openpyxl
  libreoffice-calc-nogui
  imagemagick
  universal-ctags
  libgl1-mesa-dri
  libglx-mesa0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A private apt configuration for source packages: its own sources list, lists
# and cache, so the machine's apt sources are never edited. The archive address
# is taken from the machine's own configuration.
fetch_sources() {
  local aptdir="$deps/apt"
  mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$aptdir/etc"
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian archive found in the apt configuration" >&2; exit 1; }
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$aptdir/etc/sources.list" <<LIST
deb-src [signed-by=$key] $uri bookworm main
deb-src [signed-by=$key] $uri sid main
LIST
  APT_OPTS=(-o "Dir::Etc::SourceList=$aptdir/etc/sources.list"
            -o "Dir::Etc::SourceParts=$aptdir/etc/none"
            -o "Dir::State::Lists=$aptdir/lists"
            -o "Dir::Cache=$aptdir/cache"
            -o "APT::Sandbox::User=root")
  if [ ! -f "$aptdir/updated" ]; then
    apt-get "${APT_OPTS[@]}" update -qq
    touch "$aptdir/updated"
  fi
}

if [ ! -f "$deps/sqlite/sqlite3.c" ] || [ ! -f "$deps/imgui/imgui.h" ]; then
  fetch_sources
fi

# SQLite from the stable suite; the amalgamation is generated from its source.
if [ ! -f "$deps/sqlite/sqlite3.c" ]; then
  rm -rf "$deps/src-sqlite" && mkdir -p "$deps/src-sqlite"
  (cd "$deps/src-sqlite" && apt-get "${APT_OPTS[@]}" source -qq sqlite3/bookworm >/dev/null)
  srcdir=$(find "$deps/src-sqlite" -maxdepth 1 -mindepth 1 -type d | head -n 1)
  mkdir -p "$deps/src-sqlite/build"
  (cd "$deps/src-sqlite/build" && "$srcdir/configure" --quiet >/dev/null && make -s sqlite3.c >/dev/null)
  mkdir -p "$deps/sqlite"
  cp "$deps/src-sqlite/build/sqlite3.c" "$deps/src-sqlite/build/sqlite3.h" "$deps/sqlite/"
  cp "$deps/src-sqlite/build/sqlite3ext.h" "$deps/sqlite/" 2>/dev/null || true
fi

# Dear ImGui from the unstable suite (the 1.92 generation).
if [ ! -f "$deps/imgui/imgui.h" ]; then
  rm -rf "$deps/src-imgui" && mkdir -p "$deps/src-imgui"
  (cd "$deps/src-imgui" && apt-get "${APT_OPTS[@]}" source -qq imgui/sid >/dev/null)
  srcdir=$(find "$deps/src-imgui" -maxdepth 1 -mindepth 1 -type d | head -n 1)
  rm -rf "$deps/imgui" && cp -r "$srcdir" "$deps/imgui"
fi

echo "setup: dependencies ready"
