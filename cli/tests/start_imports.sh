#!/usr/bin/env bash
# quarnel-cli imports only the DLLs that every command needs; the others are
# loaded on first use (see cli/CMakeLists.txt). Under Wine each further import
# costs a share of every start of the program.
#   start_imports.sh <objdump> <quarnel-cli.exe>
set -euo pipefail
objdump=$1
exe=$2
allowed=" kernel32.dll msvcrt.dll advapi32.dll bcrypt.dll "
found=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$found" ] || { echo "FAIL: no import table read from $exe"; exit 1; }
bad=0
for dll in $found; do
  case "$allowed" in
    *" $dll "*) ;;
    *) echo "FAIL: quarnel-cli imports $dll at start: add its functions to the delay-loaded list in cli/CMakeLists.txt"; bad=1 ;;
  esac
done
[ $bad = 0 ] && echo "quarnel-cli imports at start: $(echo $found)"
exit $bad
