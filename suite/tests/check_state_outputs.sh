#!/usr/bin/env bash
# Checks from outside what suite_e2e_state_cli_test left: the gain's snapshot
# document with Python's json (compact, members in order), its default
# component state against the plug-in's own layout, the bundle's factory
# presets with struct, the snapshot rows of the compat history in sqlite3, and
# the failed preset sweep's WAV evidence with sox.
set -euo pipefail
tmp=$1
plugins=$2
gain_runs=$tmp/e2e-run/state-gain/runs
[ -d "$gain_runs" ] || { echo "no state runs to check in $gain_runs: suite_e2e_state_cli_test did not run before this check"; exit 1; }
/usr/bin/python3 - "$gain_runs" "$plugins" <<'PY'
import glob, json, os, struct, sys
runs, plugins = sys.argv[1], sys.argv[2]
cid = "51A7E0016A1E40008000000000000001"
docs = glob.glob(os.path.join(runs, "*", "snapshot", cid + ".values.json"))
assert len(docs) == 1, docs
text = open(docs[0], encoding="utf-8").read()
doc = json.loads(text)
assert json.dumps(doc, ensure_ascii=False, separators=(",", ":")) == text, "not compact or not in order"
assert list(doc) == ["schema", "class", "seed", "parameters_total", "truncated", "parameters"], list(doc)
assert doc["schema"] == "quarnel.snapshot/1" and doc["class"] == cid
for p in doc["parameters"]:
    assert list(p) == ["id", "title", "steps", "default_n9", "value_n9", "text", "meaning"], list(p)
    assert len(p["meaning"]) == 5
folder = os.path.dirname(docs[0])
# QuarnelGain's state: magic "QGAI", version 1, gain 1.0, bypass 0.0 when new.
default = open(os.path.join(folder, cid + ".default.component.bin"), "rb").read()
assert struct.unpack("<IIdd", default) == (0x49414751, 1, 1.0, 0.0), struct.unpack("<IIdd", default)
assert open(os.path.join(folder, cid + ".default.controller.bin"), "rb").read() == struct.pack("<I", 0x54434751)
values = struct.unpack("<IIdd", open(os.path.join(folder, cid + ".values.component.bin"), "rb").read())
gain = next(p for p in doc["parameters"] if p["title"] == "Gain")
assert abs(round(values[2] * 1e9) - gain["value_n9"]) <= 1, (values, gain)
for name, g in [("Unity", 1.0), ("Quiet", 0.25), ("Loud", 0.9)]:
    data = open(os.path.join(plugins, "QuarnelGain.vst3", "Contents", "Resources", "Presets", name + ".vstpreset"), "rb").read()
    assert data[:4] == b"VST3" and struct.unpack_from("<i", data, 4)[0] == 1
    assert data[8:40].decode() == cid
    (listing,) = struct.unpack_from("<q", data, 40)
    assert data[listing:listing + 4] == b"List"
    (count,) = struct.unpack_from("<I", data, listing + 4)
    chunks = {}
    for i in range(count):
        at = listing + 8 + 20 * i
        chunks[data[at:at + 4]] = struct.unpack_from("<qq", data, at + 4)
    off, size = chunks[b"Comp"]
    assert struct.unpack("<IIdd", data[off:off + size])[2] == g, name
print("snapshot document, state files and presets: ok")
PY
db=$tmp/e2e-run/state-compat/quarnel.db
rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM state_snapshot WHERE cid = '51A7F0000000000000000000000002D0';")
[ "$rows" = "2" ] || { echo "$db: $rows snapshot rows of the compat class, expected 2 (default and values)"; exit 1; }
kinds=$(sqlite3 "$db" "SELECT group_concat(kind) FROM (SELECT kind FROM state_snapshot ORDER BY kind);")
[ "$kinds" = "default,values" ] || { echo "$db: kinds $kinds"; exit 1; }
echo "$db: snapshot rows default and values"
# The failed preset sweep keeps the input and output of its worst item.
count=0
for file in "$tmp"/e2e-run/state-deep/runs/*/evidence/deep.presets.sweep.*.wav; do
  [ -f "$file" ] || continue
  got=$(sox --i -r "$file"); [ "$got" = 48000 ] || { echo "$file: rate $got"; exit 1; }
  got=$(sox --i -s "$file"); [ "$got" = 192000 ] || { echo "$file: samples $got"; exit 1; }
  got=$(sox --i -e "$file"); [ "$got" = "Floating Point PCM" ] || { echo "$file: encoding $got"; exit 1; }
  got=$(sox --i -b "$file"); [ "$got" = 32 ] || { echo "$file: bits $got"; exit 1; }
  count=$((count + 1))
done
[ "$count" -ge 2 ] || { echo "the failed preset sweep kept $count WAV files, expected its input and output"; exit 1; }
echo "$count preset sweep evidence files: ok"
