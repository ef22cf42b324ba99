#!/usr/bin/env bash
# Opens the WAV files that suite_signals_test wrote with an outside reader and
# checks format, rate, channels and length.
set -euo pipefail
dir=$1/suite-wav
check() {
  local file=$dir/$1 rate=$2 channels=$3 samples=$4
  [ -f "$file" ] || { echo "missing $file"; exit 1; }
  local got
  got=$(sox --i -r "$file"); [ "$got" = "$rate" ] || { echo "$1: rate $got, expected $rate"; exit 1; }
  got=$(sox --i -c "$file"); [ "$got" = "$channels" ] || { echo "$1: channels $got, expected $channels"; exit 1; }
  got=$(sox --i -s "$file"); [ "$got" = "$samples" ] || { echo "$1: samples $got, expected $samples"; exit 1; }
  got=$(sox --i -e "$file"); [ "$got" = "Floating Point PCM" ] || { echo "$1: encoding $got"; exit 1; }
  got=$(sox --i -b "$file"); [ "$got" = "32" ] || { echo "$1: bits $got"; exit 1; }
  # The samples themselves must decode: sox reads the whole file and reports its
  # peak. The report is taken whole first: grep -q leaving the pipe early would
  # end sox by SIGPIPE, which pipefail counts as a failure.
  local stat
  stat=$(sox "$file" -n stat 2>&1) || { echo "$1: sox cannot read the samples"; exit 1; }
  grep -q 'Maximum amplitude' <<<"$stat" || { echo "$1: sox cannot read the samples"; exit 1; }
  echo "$1: ok"
}
check stereo-48k.wav 48000 2 4800
check six-44k.wav 44100 6 44100
