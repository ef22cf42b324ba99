#!/usr/bin/env bash
# Reads the evidence the state tests left with outside tools: the .vstpreset
# file of the gain's preset round trip with Python's struct (header, class,
# chunk list, the gain's own state layout), and the WAV files of the sound
# round trip with sox (rate, channels, length, 32-bit float, samples that
# decode). Run after suite_state_test.
set -euo pipefail
tmp=$1
cid=51A7E0016A1E40008000000000000001
preset=$tmp/state-preset-evidence/state.programs-presets.$cid.vstpreset
[ -f "$preset" ] || { echo "missing $preset"; exit 1; }
/usr/bin/python3 - "$preset" "$cid" <<'PY'
import struct, sys
path, cid = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
assert data[:4] == b"VST3", data[:4]
assert struct.unpack_from("<i", data, 4)[0] == 1
assert data[8:40].decode() == cid, data[8:40]
(listing,) = struct.unpack_from("<q", data, 40)
assert 48 <= listing <= len(data) - 8 and data[listing:listing + 4] == b"List", listing
(count,) = struct.unpack_from("<I", data, listing + 4)
assert listing + 8 + 20 * count == len(data), (count, len(data))
chunks = {}
for i in range(count):
    at = listing + 8 + 20 * i
    off, size = struct.unpack_from("<qq", data, at + 4)
    assert 48 <= off and off + size <= listing, (off, size)
    chunks[data[at:at + 4]] = data[off:off + size]
assert list(chunks) == [b"Comp", b"Cont"], list(chunks)
magic, version, gain, bypass = struct.unpack("<IIdd", chunks[b"Comp"])
assert (magic, version) == (0x49414751, 1) and 0.0 <= gain <= 1.0 and bypass in (0.0, 1.0), (magic, version, gain, bypass)
assert chunks[b"Cont"] == struct.pack("<I", 0x54434751)
print(path + ": ok")
PY
dir=$tmp/state-sound-evidence
count=0
for kind in in out ref; do
  for file in "$dir"/state.roundtrip-sound.*."$kind".wav; do
    [ -f "$file" ] || { echo "no $kind file in $dir"; exit 1; }
    got=$(sox --i -r "$file"); [ "$got" = 48000 ] || { echo "$file: rate $got"; exit 1; }
    got=$(sox --i -c "$file"); [ "$got" = 2 ] || { echo "$file: channels $got"; exit 1; }
    # The whole render: settling, pink noise and sweep.
    got=$(sox --i -s "$file"); [ "$got" = 120000 ] || { echo "$file: samples $got"; exit 1; }
    got=$(sox --i -e "$file"); [ "$got" = "Floating Point PCM" ] || { echo "$file: encoding $got"; exit 1; }
    got=$(sox --i -b "$file"); [ "$got" = 32 ] || { echo "$file: bits $got"; exit 1; }
    # Taken whole first: grep -q leaving the pipe early would end sox by
    # SIGPIPE, which pipefail counts as a failure.
    stat=$(sox "$file" -n stat 2>&1) || { echo "$file: samples unreadable"; exit 1; }
    grep -q 'Maximum amplitude' <<<"$stat" || { echo "$file: samples unreadable"; exit 1; }
    count=$((count + 1))
  done
done
echo "$count sound evidence files: ok"
