#!/usr/bin/env bash
# Test sheets. (1) Filling a user's sheet of 5,000 rows (shared strings, three
# sheets, about 8 MB of XML) with quarnel-cli export --format xlsx, less the
# start of an empty console program, beside openpyxl's load_workbook and save
# of the same file in the same run (target at most 0.25x). (2) deflate_raw of
# a 50 MB worksheet part beside gzip -6 of the same bytes (at most 1.3x), and
# extract_zip_entry beside gzip -d (at most 1.5x). Medians and best-of-three.
set -euo pipefail
build=${QUARNEL_BUILD_DIR:?}
if [ -z "${QUARNEL_IN_XVFB:-}" ]; then
  exec "$(dirname "$0")/../../scripts/wine-session.sh" bash "$0" "$@"
fi
W="$build/wine-run.sh"
PY=/usr/bin/python3
root="$build/test-tmp/bench-sheets"
rm -rf "$root" && mkdir -p "$root/data/runs"
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }
rounds=5
median() { sort -n | sed -n "$(( (rounds + 1) / 2 ))p"; }
took() {
  local t0 t1; t0=$(now_us); "$@" >/dev/null 2>&1; t1=$(now_us); echo $(( t1 - t0 ))
}

# A stored run to fill from: one real quick run of the gain plug-in.
"$W" "$build/bin/quarnel-cli.exe" run "$(win "$build/plugins/QuarnelGain.vst3")" --no-container --yes \
  --data-dir "$(win "$root/data")" --only load.speed >/dev/null 2>&1 || true
run=$(ls "$root/data/runs" | head -n 1)
[ -n "$run" ] || { echo "no stored run"; exit 1; }

# The user's sheet: 5,000 rows of shared strings over three sheets.
"$PY" - "$root/big.xlsx" <<'PY'
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "表紙"
wb.active["A1"] = "表紙"
s = wb.create_sheet("チェック")
s.append(["ID", "項目", "対象", "結果", "メモ（理由・証跡）"] + [f"列 {i}" for i in range(10)])
ids = ["LOAD-%02d" % i for i in range(1, 20)]
for n in range(5000):
    s.append([ids[n % len(ids)], f"確認する項目 その {n}", "v1", None, None] + [f"説明 {n} の {i} 番め、少し長めの文" for i in range(10)])
t = wb.create_sheet("集計")
t["A1"] = "合格"
t["B1"] = '=COUNTIF(チェック!D:D,"合格")'
wb.save(sys.argv[1])
PY
xml_bytes=$("$PY" -c 'import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$root/big.xlsx")
# The empty program and the fill take turns in every round, so that a change
# in the machine's load meanwhile falls on both alike; medians of the rounds.
empties=() fills=()
for _ in $(seq $rounds); do
  empties+=("$(took "$W" "$build/bin/bench_empty_console.exe")")
  fills+=("$(took "$W" "$build/bin/quarnel-cli.exe" export "$run" --format xlsx --sheet "$(win "$root/big.xlsx")" \
    --out "$(win "$root/filled.xlsx")" --overwrite --data-dir "$(win "$root/data")")")
done
empty=$(printf '%s\n' "${empties[@]}" | median)
fill=$(printf '%s\n' "${fills[@]}" | median)
ref=$("$PY" - "$root/big.xlsx" "$root/resaved.xlsx" <<'PY'
import sys, time, openpyxl
times = []
for _ in range(3):
    start = time.perf_counter()
    openpyxl.load_workbook(sys.argv[1]).save(sys.argv[2])
    times.append(time.perf_counter() - start)
print(int(sorted(times)[1] * 1e6))
PY
)
awk -v f=$fill -v e=$empty -v r=$ref -v b=$xml_bytes 'BEGIN {
  printf "fill of 5,000 rows (%.1f MB of XML): quarnel-cli export --format xlsx %.0f ms, less the empty start (%.0f ms) %.0f ms; openpyxl load+save %.0f ms; ratio %.3f (target at most 0.25)\n",
    b / 1e6, f / 1000, e / 1000, (f - e) / 1000, r / 1000, (f - e) / r }'

# A 50 MB worksheet part.
"$PY" - "$root/part.xml" <<'PY'
import sys
rows = []
size = 0
n = 0
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
    while size < 50_000_000:
        n += 1
        row = f'<row r="{n}"><c r="A{n}" t="s"><v>{n % 977}</v></c><c r="B{n}"><v>{n * 7 % 100003}</v></c><c r="C{n}" t="inlineStr"><is><t>項目 {n} の説明</t></is></c></row>'
        size += len(row.encode())
        f.write(row)
    f.write("</sheetData></worksheet>")
PY
figures=$("$W" "$build/bin/bench_sheets.exe" "$(win "$root/part.xml")" | tr -d '\r')
deflate=$(awk '$1=="deflate"{print $2}' <<<"$figures")
inflate=$(awk '$1=="inflate"{print $2}' <<<"$figures")
gz=$( for _ in 1 2 3; do t0=$(now_us); gzip -6 -c "$root/part.xml" >"$root/part.gz"; t1=$(now_us); echo $(( t1 - t0 )); done | sort -n | head -n 1)
gunz=$( for _ in 1 2 3; do t0=$(now_us); gzip -d -c "$root/part.gz" >/dev/null; t1=$(now_us); echo $(( t1 - t0 )); done | sort -n | head -n 1)
awk -v d=$deflate -v i=$inflate -v g=$gz -v u=$gunz 'BEGIN {
  printf "deflate_raw of 50 MB: %.0f ms; gzip -6 %.0f ms; ratio %.2f (target at most 1.3)\n", d, g / 1000, d / (g / 1000)
  printf "extract_zip_entry of 50 MB: %.0f ms; gzip -d %.0f ms; ratio %.2f (target at most 1.5)\n", i, u / 1000, i / (u / 1000) }'
rm -rf "$root"
