#!/usr/bin/env bash
# Opens the evidence of corr.block-size-independent that suite_e2e_corr_test
# copied out (input, output and the reference render) with an outside reader.
set -euo pipefail
dir=$1/corr-evidence
for kind in in out ref; do
  file=$dir/block-$kind.wav
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
  [ "$(sox --i -r "$file")" = 48000 ] || { echo "$kind: rate"; exit 1; }
  [ "$(sox --i -c "$file")" = 2 ] || { echo "$kind: channels"; exit 1; }
  # The render of the worst comparison: 98304 samples per channel.
  [ "$(sox --i -s "$file")" = 98304 ] || { echo "$kind: samples $(sox --i -s "$file")"; exit 1; }
  [ "$(sox --i -e "$file")" = "Floating Point PCM" ] || { echo "$kind: encoding"; exit 1; }
  [ "$(sox --i -b "$file")" = 32 ] || { echo "$kind: bits"; exit 1; }
  # The report is taken whole first: grep -q leaving the pipe early would end
  # sox by SIGPIPE, which pipefail counts as a failure.
  stat=$(sox "$file" -n stat 2>&1) || { echo "$kind: samples unreadable"; exit 1; }
  grep -q 'Maximum amplitude' <<<"$stat" || { echo "$kind: samples unreadable"; exit 1; }
  echo "block-$kind.wav: ok"
done
