#!/usr/bin/env bash
# SHA-256 throughput of the platform layer on a 256 MiB file, beside
# sha256sum of the same file in the same run (target: at least 0.7 times).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
file="$build/test-tmp/bench_sha256.bin"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$file"
cat "$file" > /dev/null  # both measurements start from the page cache
trap 'rm -f "$file"' EXIT

# The machine is shared: take the best of three rounds of each, alternating.
winpath="Z:$(echo "$file" | tr '/' '\\')"
best_ref=0; best=0
for round in 1 2 3; do
  start=$(date +%s.%N)
  reference=$(sha256sum "$file" | cut -d' ' -f1)
  end=$(date +%s.%N)
  ref_mbs=$(echo "268435456 / ($end - $start) / 1000000" | bc -l)
  read -r digest mbs < <("$build/wine-run.sh" "$build/bin/bench_sha256.exe" "$winpath" | tr -d '\r')
  [ "$digest" = "$reference" ] || { echo "digest mismatch: $digest vs $reference"; exit 1; }
  best_ref=$(echo "if ($ref_mbs > $best_ref) $ref_mbs else $best_ref" | bc -l)
  best=$(echo "if ($mbs > $best) $mbs else $best" | bc -l)
done
ratio=$(echo "$best / $best_ref" | bc -l)
printf 'sha256: quarnel %.0f MB/s, sha256sum %.0f MB/s, ratio %.2f (target >= 0.70; best of 3 each)\n' "$best" "$best_ref" "$ratio"
