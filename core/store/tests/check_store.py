#!/usr/bin/python3
"""Outside check of a data folder written by the Windows programs: the history
database read with the sqlite3 CLI, each run's run.json read with Python's
json, and the two compared row by row."""
import glob
import hashlib
import json
import os
import subprocess
import sys

TABLES = ["build", "environment", "evidence", "external_tool_run", "plugin", "plugin_class", "run",
          "session", "sheet_result", "state_snapshot", "test_result"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def query(db, sql):
    out = subprocess.run(["sqlite3", "-json", db, sql], capture_output=True, text=True, check=True).stdout
    return json.loads(out) if out.strip() else []


def linux_path(windows_path):
    p = windows_path
    if p.startswith("\\\\?\\"):
        p = p[4:]
    if not p[:2].upper() == "Z:":
        fail("work folder outside Z: " + windows_path)
    return p[2:].replace("\\", "/")


def main():
    data = sys.argv[1]
    db = os.path.join(data, "quarnel.db")
    if query(db, "PRAGMA user_version")[0]["user_version"] != 5:
        fail("user_version is not 5")
    tables = [r["name"] for r in query(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]
    if tables != TABLES:
        fail("tables: %s" % tables)
    if query(db, "PRAGMA integrity_check") != [{"integrity_check": "ok"}]:
        fail("integrity_check")
    if query(db, "PRAGMA foreign_key_check"):
        fail("foreign_key_check not empty")
    if glob.glob(db + ".bak-v*"):
        fail("a backup of a new database")
    runs = query(db, "SELECT id, work_folder, count_pass, count_fail, count_crashed, count_warn, count_not_run, "
                     "document, document_sha256 FROM run")
    for run in runs:
        folder = linux_path(run["work_folder"])
        with open(os.path.join(folder, "run.json"), "rb") as f:
            raw = f.read()
        doc = json.loads(raw.decode("utf-8"))
        # The digest kept with the row is of the very bytes of run.json.
        if hashlib.sha256(raw).hexdigest() != run["document_sha256"]:
            fail(run["id"] + ": document_sha256 is not the digest of run.json")
        if json.loads(run["document"]) != doc:
            fail(run["id"] + ": stored document differs from run.json")
        if doc["run"]["id"] != run["id"] or os.path.basename(folder) != run["id"]:
            fail(run["id"] + ": run id")
        rid = run["id"].replace("'", "")

        def count(table):
            return query(db, "SELECT count(*) AS n FROM %s WHERE run_id = '%s'" % (table, rid))[0]["n"]

        tests = doc.get("tests", [])
        if count("test_result") != len(tests):
            fail(rid + ": test_result rows")
        results = [r for r in doc.get("results", []) if r.get("sheet_id")]
        if count("sheet_result") != len(results):
            fail(rid + ": sheet_result rows")
        if count("session") != len(doc.get("sessions", [])):
            fail(rid + ": session rows")
        files = set()
        for t in tests:
            for e in t.get("evidence", []):
                if e.get("file"):
                    files.add(e["file"])
            dump = ((t.get("stop") or {}).get("crash") or {}).get("dump")
            if dump:
                files.add(dump)
        scan_dump = ((doc.get("scan") or {}).get("crash") or {}).get("dump")
        if scan_dump:
            files.add(scan_dump)
        if count("evidence") != len(files):
            fail(rid + ": evidence rows %d, document %d" % (count("evidence"), len(files)))
        for word in ["pass", "fail", "crashed", "warn", "not_run"]:
            if run["count_" + word] != sum(1 for r in results if r.get("verdict") == word):
                fail(rid + ": count_" + word)
        rows = query(db, "SELECT test, verdict, code FROM test_result WHERE run_id = '%s' ORDER BY ordinal" % rid)
        if [(r["test"], r["verdict"], r["code"]) for r in rows] != [(t["test"], t["verdict"], t["code"]) for t in tests]:
            fail(rid + ": test rows differ from the document")
    print("store check: %d runs ok" % len(runs))


main()
