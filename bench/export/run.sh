#!/usr/bin/env bash
# Rendering a stored run of 20,000 tests (about 20 MB) as JUnit, CSV and HTML,
# the strict read included, beside Python's json.load of the same document in
# the same run (target: at most 3 times json.load for JUnit and CSV, 5 times
# for HTML; best of three each). Then an HTML export that embeds 32 MiB of
# screenshots through the run's image reader, beside sha256sum and base64 of
# the same files (target: at most 1.5 times).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
file="$build/test-tmp/bench_export.json"
data="$build/test-tmp/bench_export_data"
trap 'rm -rf "$file" "$data"' EXIT
rm -rf "$data"
winpath() { echo "Z:$(echo "$1" | tr '/' '\\')"; }
figures=$("$build/wine-run.sh" "$build/bin/bench_export.exe" "$(winpath "$file")" "$(winpath "$data")" | tr -d '\r')
reference=$(/usr/bin/python3 - "$file" <<'PY'
import json, sys, time
best = 1e12
for _ in range(3):
    start = time.perf_counter()
    with open(sys.argv[1], encoding="utf-8") as f:
        json.load(f)
    best = min(best, (time.perf_counter() - start) * 1000)
print(f"{best:.1f}")
PY
)
bytes=$(awk '$1=="bytes"{print $2}' <<<"$figures")
for format in junit csv html; do
  ms=$(awk -v f=$format '$1==f{print $2}' <<<"$figures")
  ratio=$(echo "$ms / $reference" | bc -l)
  target=3.00; [ $format = html ] && target=5.00
  printf 'export %s: %.0f ms for %s bytes, json.load %.0f ms, ratio %.2f (target <= %s)\n' \
    "$format" "$ms" "$bytes" "$reference" "$ratio" "$target"
done
shots=("$data"/runs/*/evidence/*.png)
# Whole milliseconds; the first round sets the best.
best=
for _ in 1 2 3; do
  start=$(date +%s%N)
  sha256sum "${shots[@]}" >/dev/null
  for s in "${shots[@]}"; do base64 -w0 "$s" >/dev/null; done
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
done
images=$(awk '$1=="images"{print $2}' <<<"$figures")
total=$(cat "${shots[@]}" | wc -c)
ratio=$(echo "$images / $best" | bc -l)
printf 'export html with %s bytes of screenshots: %.0f ms, sha256sum + base64 %s ms, ratio %.2f (target <= 1.50)\n' \
  "$total" "$images" "$best" "$ratio"
