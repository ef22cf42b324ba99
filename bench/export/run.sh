#!/usr/bin/env bash
# Rendering a stored run of 20,000 tests (about 20 MB) as JUnit and CSV, the
# strict read included, beside Python's json.load of the same document in the
# same run (target: at most 3 times json.load each; best of three each).
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
file="$build/test-tmp/bench_export.json"
trap 'rm -f "$file"' EXIT
winpath="Z:$(echo "$file" | tr '/' '\\')"
figures=$("$build/wine-run.sh" "$build/bin/bench_export.exe" "$winpath" | tr -d '\r')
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
for format in junit csv; do
  ms=$(awk -v f=$format '$1==f{print $2}' <<<"$figures")
  ratio=$(echo "$ms / $reference" | bc -l)
  printf 'export %s: %.0f ms for %s bytes, json.load %.0f ms, ratio %.2f (target <= 3.00)\n' \
    "$format" "$ms" "$bytes" "$reference" "$ratio"
done
