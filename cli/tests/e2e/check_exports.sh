#!/usr/bin/env bash
# Reads the files that cli_export_e2e_test exported with outside readers:
# xmllint and Python's junitparser and xml.etree for the JUnit XML, Python's
# csv for both CSV exports, each checked against the stored run.json.
set -euo pipefail
dir=$1
tags=$(cd "$dir" && ls *.run.json | sed 's/\.run\.json$//')
[ -n "$tags" ] || { echo "no exported runs in $dir"; exit 1; }
for tag in $tags; do
  [ -f "$dir/$tag.xml" ] || { echo "missing $dir/$tag.xml"; exit 1; }
  xmllint --noout "$dir/$tag.xml"
  cmp "$dir/$tag.json" "$dir/$tag.run.json"
done
/usr/bin/python3 - "$dir" <<'PY'
import csv, io, json, sys
import xml.etree.ElementTree as ET
from junitparser import JUnitXml, Failure, Error, Skipped

out = sys.argv[1]
HEADER = ["run_id", "plugin", "version", "hash", "test", "title", "group", "sheet_ids", "class", "class_name",
          "verdict", "code", "message", "reference", "duration_ms", "evidence"]
VERDICT_WORDS = {"pass", "fail", "crashed", "warn", "not_run", "reference"}

def fail(message):
    print(message)
    sys.exit(1)

def check_junit(tag, doc):
    path = f"{out}/{tag}.xml"
    root = ET.parse(path).getroot()
    if root.tag != "testsuites":
        fail(f"{tag}: root {root.tag}")
    suites = root.findall("testsuite")
    if suites[0].get("name") != "静的チェックとスキャン":
        fail(f"{tag}: first suite {suites[0].get('name')}")
    groups = []
    for t in doc["tests"]:
        if t["group"] not in groups:
            groups.append(t["group"])
    if [s.get("name").split(" ")[0] for s in suites[1:]] != groups:
        fail(f"{tag}: suites {[s.get('name') for s in suites]} against groups {groups}")
    totals = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
    names = []
    for s in suites:
        cases = s.findall("testcase")
        counted = {"tests": len(cases), "failures": sum(len(c.findall("failure")) for c in cases),
                   "errors": sum(len(c.findall("error")) for c in cases),
                   "skipped": sum(len(c.findall("skipped")) for c in cases)}
        for key, value in counted.items():
            if int(s.get(key)) != value:
                fail(f"{tag}: suite {s.get('name')} {key}={s.get(key)}, elements {value}")
            totals[key] += value
        float(s.get("time"))
        props = {p.get("name"): p.get("value") for p in s.find("properties").findall("property")}
        if props.get("quarnel.run_id") != doc["run"]["id"] or "quarnel.hash" not in props:
            fail(f"{tag}: properties {props}")
        for c in cases:
            float(c.get("time"))
            if not c.get("classname").startswith("quarnel."):
                fail(f"{tag}: classname {c.get('classname')}")
            for e in c.findall("failure") + c.findall("error"):
                if e.get("type") is None or e.get("message") is None:
                    fail(f"{tag}: failure without type or message")
            for e in c.findall("skipped"):
                if e.get("message") is None:
                    fail(f"{tag}: skipped without message")
        if s is not suites[0]:
            names += [c.get("name").split(" ")[0] for c in cases]
    for key, value in totals.items():
        if int(root.get(key)) != value:
            fail(f"{tag}: root {key}={root.get(key)}, elements {value}")
    # The tests appear once each, grouped by first appearance of their group.
    expected = [t["test"] for g in groups for t in doc["tests"] if t["group"] == g]
    if names != expected:
        fail(f"{tag}: testcases {names} against {expected}")
    # A real JUnit reader sees the same.
    xml = JUnitXml.fromfile(path)
    read = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
    for suite in xml:
        for case in suite:
            read["tests"] += 1
            for r in case.result:
                if isinstance(r, Failure): read["failures"] += 1
                elif isinstance(r, Error): read["errors"] += 1
                elif isinstance(r, Skipped): read["skipped"] += 1
    if read != totals or xml.tests != totals["tests"] or xml.failures != totals["failures"] \
            or xml.errors != totals["errors"] or xml.skipped != totals["skipped"]:
        fail(f"{tag}: junitparser {read} / {xml.tests},{xml.failures},{xml.errors},{xml.skipped} against {totals}")
    print(f"{tag}.xml: {totals}")

def read_csv(path, columns):
    raw = open(path, "rb").read()
    if not raw.startswith(b"\xef\xbb\xbf"):
        fail(f"{path}: no BOM")
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    # Every field quoted, every record ended by CR LF: writing the rows back
    # that way gives the file again.
    again = io.StringIO()
    csv.writer(again, quoting=csv.QUOTE_ALL, lineterminator="\r\n").writerows(rows)
    if again.getvalue().encode("utf-8") != raw[3:]:
        fail(f"{path}: not every field quoted or not CR LF")
    for row in rows:
        if len(row) != columns:
            fail(f"{path}: {len(row)} columns in {row}")
        for field in row:
            if field[:1] in ("=", "+", "-", "@", "\t", "\r", "\n"):
                fail(f"{path}: unguarded field {field!r}")
    return rows

def check_csv(tag, doc):
    rows = read_csv(f"{out}/{tag}.csv", 16)
    if rows[0] != HEADER:
        fail(f"{tag}.csv: header {rows[0]}")
    body = rows[1:]
    scan = [r for r in body if r[4] == "scan"]
    if body[:len(scan)] != scan:
        fail(f"{tag}.csv: scan rows are not first")
    tests = body[len(scan):]
    if [r[4] for r in tests] != [t["test"] for t in doc["tests"]]:
        fail(f"{tag}.csv: test rows do not match run.json")
    for r, t in zip(tests, doc["tests"]):
        if r[10] != t["verdict"] or r[13] != ("true" if t["reference"] else "false") or r[0] != doc["run"]["id"]:
            fail(f"{tag}.csv: row {r} against {t['test']}")
    sheet = read_csv(f"{out}/{tag}.sheet.csv", 3)
    if sheet[0] != ["ID", "結果", "メモ"]:
        fail(f"{tag}.sheet.csv: header {sheet[0]}")
    wanted = [r for r in doc["results"] if r["verdict"] != "reference"]
    if [r[0] for r in sheet[1:]] != [r["sheet_id"] for r in wanted]:
        fail(f"{tag}.sheet.csv: ids {[r[0] for r in sheet[1:]]}")
    words = {"pass": "合格", "fail": "不合格", "crashed": "不合格", "not_run": "未実施", "warn": ""}
    for row, r in zip(sheet[1:], wanted):
        if row[1] != words[r["verdict"]]:
            fail(f"{tag}.sheet.csv: {row} for {r['verdict']}")
    print(f"{tag}.csv: {len(scan)} scan rows, {len(tests)} test rows; sheet rows {len(sheet) - 1}")

import glob, os
for tag in sorted(os.path.basename(p)[:-len(".run.json")] for p in glob.glob(f"{out}/*.run.json")):
    doc = json.load(open(f"{out}/{tag}.run.json", encoding="utf-8"))
    check_junit(tag, doc)
    check_csv(tag, doc)
PY
/usr/bin/python3 "$(dirname "$0")/check_html.py" "$dir"
