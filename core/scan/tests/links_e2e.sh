#!/usr/bin/env bash
# Links of the host's file system inside a bundle, made here with ln -s (Wine
# lists them as plain files and folders): to an endless file (/dev/zero), to
# the drive's root, loops (50 links to themselves, 50 to their own folder),
# one to a file outside the bundle, and a file far larger than any product.
# scan and run of quarnel-cli under Wine refuse each bundle by the entry's
# name with the reason, before anything is copied or hashed, and at once.
#   links_e2e.sh <build folder>
set -euo pipefail
build=$1
W="$build/wine-run.sh"
CLI="$build/bin/quarnel-cli.exe"
root="$build/test-tmp/scan-links-e2e"
rm -rf "$root"
mkdir -p "$root"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
echo "outside the bundle" > "$root/secret.txt"

# A copy of the gain bundle with one odd entry; prints its path.
bundle() {
  local name=$1
  local b="$root/$name/QuarnelGain.vst3"
  mkdir -p "$root/$name"
  cp -r "$build/plugins/QuarnelGain.vst3" "$b"
  printf '%s' "$b"
}
# One command, bounded in time: a walk or copy that follows a link without
# end would otherwise never return (sets out and code).
cli() {
  set +e
  out=$(timeout 300 "$W" "$CLI" "$@" 2>&1); code=$?
  set -e
  [ $code != 124 ] || fail "quarnel-cli $1 did not end within 300 s: $out"
}

b=$(bundle zero); ln -s /dev/zero "$b/Contents/Resources/zero.bin"
b=$(bundle root); ln -s / "$b/Contents/root"
b=$(bundle outside); ln -s "$root/secret.txt" "$b/Contents/Resources/secret.txt"
b=$(bundle own-folder); for i in $(seq 1 50); do ln -s . "$b/Contents/here$i"; done
b=$(bundle self); for i in $(seq 1 50); do ln -s "self$i" "$b/Contents/self$i"; done
b=$(bundle huge); truncate -s 9G "$b/Contents/Resources/huge.bin"

check() {
  local name=$1 said=$2; shift 2
  local data="$root/data-$name"
  mkdir -p "$data"
  for command in "scan --static-only" "run --no-container --yes --only load.speed"; do
    # shellcheck disable=SC2086
    cli $command "$(win "$root/$name/QuarnelGain.vst3")" --data-dir "$(win "$data")"
    [ $code = 3 ] || fail "$name, $command: exit $code: $out"
    grep -qF -- "$said" <<<"$out" || fail "$name, $command: the entry and its reason are not said: $out"
    [ -z "$(ls -A "$data")" ] || fail "$name, $command: something was copied: $(ls -R "$data" | head)"
  done
}
check zero "Contents/Resources/zero.bin（Z:\\dev\\zero を指すリンク。ファイルでもフォルダーでもない（デバイスかパイプ））"
check root "Contents/root（バンドルの外の Z:\\ を指すリンク）"
check outside "Contents/Resources/secret.txt（バンドルの外の $(win "$root/secret.txt") を指すリンク）"
check own-folder "Contents/here1（自分を含むフォルダー $(win "$root/own-folder/QuarnelGain.vst3")\\Contents を指すリンク（輪になる））"
grep -qF "、ほか 30 個" <<<"$out" || fail "own-folder: the links past the first twenty are not counted: $out"
check huge "プラグインが大きすぎるので、写していない（ファイルの合計 "

# Links to themselves lead nowhere, and Wine does not list them at all: the
# bundle is scanned as the bundle it is, and no such name is copied.
data="$root/data-self"
cli scan --static-only "$(win "$root/self/QuarnelGain.vst3")" --data-dir "$(win "$data")"
[ $code = 0 ] || fail "self links: exit $code: $out"
! find "$data" -name 'self*' | grep -q . || fail "self links: a link was copied"
echo "scan links end to end: ok"
