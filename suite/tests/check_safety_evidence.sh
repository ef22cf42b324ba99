#!/usr/bin/env bash
# Opens every evidence WAV file the safety end-to-end test kept with an
# outside reader: 32-bit float, the rate its label names (r44100 … r192000,
# else 48000 Hz), and every deep rate present.
set -euo pipefail
dir=$1/safe-e2e-evidence
[ -d "$dir/standard" ] && [ -d "$dir/deep" ] || { echo "no evidence in $dir"; exit 1; }
count=0
for file in "$dir"/*/*.wav; do
  name=$(basename "$file")
  rate=48000
  if [[ $name =~ \.r([0-9]+)\.(in|out|ref)\.wav$ ]]; then rate=${BASH_REMATCH[1]}; fi
  got=$(sox --i -r "$file"); [ "$got" = "$rate" ] || { echo "$name: rate $got, expected $rate"; exit 1; }
  got=$(sox --i -e "$file"); [ "$got" = "Floating Point PCM" ] || { echo "$name: encoding $got"; exit 1; }
  got=$(sox --i -b "$file"); [ "$got" = "32" ] || { echo "$name: bits $got"; exit 1; }
  count=$((count + 1))
done
for r in 44100 48000 88200 96000 176400 192000; do
  ls "$dir"/deep/*.r$r.out.wav > /dev/null 2>&1 || { echo "no evidence at r$r"; exit 1; }
done
echo "$count evidence files: ok"
