#!/usr/bin/env bash
# The intake of a bundle of 4,000 small files under Contents/Resources (the
# QuarnelGain bundle with presets of 1-16 KiB in 40 folders) beside one read
# of the same files by a program of the same platform, in the same run: with
# the SHA-256 of every file on the way, as sha256sum reads them (target: at
# most 3 times), and bare; sha256sum's own time is printed beside them.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
work="$build/test-tmp/bench_intake"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
bundle="$work/Presets.vst3"
cp -r "$build/plugins/QuarnelGain.vst3" "$bundle"
mv "$bundle/Contents/x86_64-win/QuarnelGain.vst3" "$bundle/Contents/x86_64-win/Presets.vst3"
for bank in $(seq -w 1 40); do
  folder="$bundle/Contents/Resources/Presets/Bank $bank"
  mkdir -p "$folder"
  for n in $(seq -w 1 100); do
    head -c $(( (RANDOM % 16 + 1) * 1024 )) /dev/urandom > "$folder/Preset $n.fxp"
  done
done
find "$bundle" -type f -print0 | xargs -0 cat > /dev/null

start=$(date +%s.%N)
find "$bundle" -type f -print0 | xargs -0 sha256sum > /dev/null
end=$(date +%s.%N)
reference=$(echo "$end - $start" | bc -l)

winbundle="Z:$(echo "$bundle" | tr '/' '\\')"
windata="Z:$(echo "$work/data" | tr '/' '\\')"
out=$("$build/wine-run.sh" "$build/bin/bench_intake.exe" "$winbundle" "$windata" | tr -d '\r')
echo "$out"
printf 'sha256sum_s %.3f\n' "$reference"
intake=$(echo "$out" | awk '/^intake_s/{print $2}')
read=$(echo "$out" | awk '/^plain_read_s/{print $2}')
hashing=$(echo "$out" | awk '/^hashing_read_s/{print $2}')
printf 'intake / one read with the hashes = %.2f (target <= 3)\n' "$(echo "$intake / $hashing" | bc -l)"
printf 'intake / one bare read = %.2f\n' "$(echo "$intake / $read" | bc -l)"
