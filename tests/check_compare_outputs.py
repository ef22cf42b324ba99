#!/usr/bin/python3
"""Reads what e2e_compare_test left with Python's own JSON reader and checks
the key order of every object of "quarnel.compare/1" and of the comparison
objects inside run documents: stored formats that other readers rely on."""
import json
import pathlib
import sys

IDENTITY = ["run_id", "started_at", "plugin", "version", "hash", "preset", "filtered", "quarnel_version"]
COMPARED = ["status", "baseline", "reason", "counts", "changes", "changes_listed", "measurements", "notes", "rules"]
BASELINE = ["run_id", "started_at", "version", "hash", "selected_by"]
COUNTS = ["regressed", "new_warnings", "new_failures", "improved", "no_longer_checked", "reason_changed",
          "not_comparable", "filtered_out", "measurements"]
RULES = ["state_bytes_percent", "state_bytes_floor", "time_ratio_percent", "time_floor_ms", "total_time_floor_ms"]
CHANGE = ["kind", "scope", "id", "class", "class_name", "before", "after", "message", "notes"]
MEASUREMENT = ["name", "class", "class_name", "before", "after"]
TIMING = ["name", "test", "class", "before", "after", "unit", "reference"]
CHECK = ["verdict", "code", "message", "measurements"]
CLASS_DETAILS = ["before_audio_classes", "after_audio_classes", "missing", "changed", "added", "other_classes"]
PARAMETER_DETAILS = ["before_parameters", "after_parameters", "differences_total", "differences", "truncated",
                     "meaning_compared", "meaning_parameters"]
DIFFERENCE = ["id", "title", "kind", "severity", "before", "after"]
TOP = ["schema", "baseline", "current", "comparison", "timings", "class_ids", "parameters", "relation", "exit_code"]
RELATIONS = ("builds_of_one_plugin", "one_run", "different_plugins")

failures = []


def pairs(items):
    return items  # keep every member, in order, as a list of pairs


def keys(obj):
    return [k for k, _ in obj]


def get(obj, key):
    for k, v in obj:
        if k == key:
            return v
    raise KeyError(key)


def expect(where, obj, order):
    if not isinstance(obj, list) or keys(obj) != order:
        failures.append(f"{where}: keys {keys(obj) if isinstance(obj, list) else obj!r}, expected {order}")
        return False
    return True


def check_comparison(where, c):
    if get(c, "status") == "none":
        expect(where, c, COMPARED)
        expect(where + ".reason", get(c, "reason"), ["code", "message"])
        return
    if not expect(where, c, COMPARED):
        return
    expect(where + ".baseline", get(c, "baseline"), BASELINE)
    expect(where + ".counts", get(c, "counts"), COUNTS)
    expect(where + ".rules", get(c, "rules"), RULES)
    for i, ch in enumerate(get(c, "changes")):
        expect(f"{where}.changes[{i}]", ch, CHANGE)
        for side in ("before", "after"):
            if get(ch, side) is not None:
                expect(f"{where}.changes[{i}].{side}", get(ch, side), ["verdict", "code"])
    for i, m in enumerate(get(c, "measurements")):
        expect(f"{where}.measurements[{i}]", m, MEASUREMENT)
    for i, n in enumerate(get(c, "notes")):
        expect(f"{where}.notes[{i}]", n, ["code", "message"])


def check_compare(path, doc):
    if not expect(path, doc, TOP):
        return
    expect(path + ".baseline", get(doc, "baseline"), IDENTITY)
    expect(path + ".current", get(doc, "current"), IDENTITY)
    check_comparison(path + ".comparison", get(doc, "comparison"))
    for i, t in enumerate(get(doc, "timings")):
        expect(f"{path}.timings[{i}]", t, TIMING)
    ids = get(doc, "class_ids")
    if ids is not None and expect(path + ".class_ids", ids, CHECK):
        expect(path + ".class_ids.measurements", get(ids, "measurements"), CLASS_DETAILS)
    for i, p in enumerate(get(doc, "parameters")):
        if expect(f"{path}.parameters[{i}]", p, ["class", "class_name"] + CHECK):
            details = get(p, "measurements")
            expect(f"{path}.parameters[{i}].measurements", details, PARAMETER_DETAILS)
            for k, d in enumerate(get(details, "differences")):
                expect(f"{path}.parameters[{i}].measurements.differences[{k}]", d, DIFFERENCE)
    if get(doc, "exit_code") not in (0, 1):
        failures.append(f"{path}: exit_code {get(doc, 'exit_code')}")
    # Only builds of one plug-in can have got worse.
    if get(doc, "relation") not in RELATIONS:
        failures.append(f"{path}: relation {get(doc, 'relation')!r}")
    elif get(doc, "relation") != "builds_of_one_plugin" and get(doc, "exit_code") != 0:
        failures.append(f"{path}: exit_code {get(doc, 'exit_code')} for runs that are {get(doc, 'relation')}")


def main(folder):
    folder = pathlib.Path(folder)
    seen = 0
    for path in sorted(folder.glob("compare-*.json")):
        check_compare(path.name, json.loads(path.read_text(encoding="utf-8"), object_pairs_hook=pairs))
        seen += 1
    for path in sorted(folder.glob("run-*.json")):
        doc = json.loads(path.read_text(encoding="utf-8"), object_pairs_hook=pairs)
        check_comparison(path.name + ".comparison", get(doc, "comparison"))
        timings = get(get(doc, "run"), "comparison")
        if timings is not None and expect(path.name + ".run.comparison", timings, ["timings"]):
            for i, t in enumerate(get(timings, "timings")):
                expect(f"{path.name}.run.comparison.timings[{i}]", t, TIMING)
        seen += 1
    if seen == 0:
        print(f"nothing to check in {folder}")
        return 1
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{seen} documents, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
