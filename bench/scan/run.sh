#!/usr/bin/env bash
# Static inspection of a ~200 MB padded plug-in DLL (one pass over the input
# that hashes, copies and scans it for clues, the code signature check and the
# PE reader) beside, in the same run, one sha256sum pass over the same file
# (target: at most 3.5 times) and two passes of the system's own SHA-256 over
# it, what one read and one write of the file cost at most (target: at most
# 1.3 times); the clue scan alone (target: at least 1 GB/s).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
dll="$build/plugins/QuarnelGain.vst3/Contents/x86_64-win/QuarnelGain.vst3"
work="$build/test-tmp/bench_scan"
rm -rf "$work"; mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
file="$work/Padded.vst3"
cat "$dll" > "$file"
# The padding stands for the resources of a large plug-in: random bytes, so
# the clue scan sees no long runs it could skip.
head -c $((200 * 1024 * 1024)) /dev/urandom >> "$file"
cat "$file" > /dev/null

start=$(date +%s.%N)
sha256sum "$file" > /dev/null
end=$(date +%s.%N)
reference=$(echo "$end - $start" | bc -l)

winfile="Z:$(echo "$file" | tr '/' '\\')"
windata="Z:$(echo "$work/data" | tr '/' '\\')"
out=$("$build/wine-run.sh" "$build/bin/bench_scan.exe" "$winfile" "$windata" | tr -d '\r')
echo "$out"
inspect=$(echo "$out" | awk '/^inspect_s/{print $2}')
two=$(echo "$out" | awk '/^two_sha256_passes_s/{print $2}')
printf 'sha256sum_s %.3f\n' "$reference"
printf 'inspection / sha256sum = %.2f (target <= 3.5)\n' "$(echo "$inspect / $reference" | bc -l)"
printf 'inspection / two system SHA-256 passes = %.2f (target <= 1.3)\n' "$(echo "$inspect / $two" | bc -l)"
