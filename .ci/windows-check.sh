#!/usr/bin/env bash
# Checks the Windows program and its zip: vek.exe is x86-64 and imports no DLL beyond
# the system's own; the zip holds the program, the README, the manual and the licence.
#
#   windows-check.sh VEK.EXE VEK-VERSION-WIN64.ZIP
set -euo pipefail
exe=$1
zip=$2

format=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*file format //p')
[ "$format" = pei-x86-64 ] || { echo "$exe: file format $format, not pei-x86-64"; exit 1; }
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | while read -r dll; do
  case ${dll,,} in
    kernel32.dll | advapi32.dll | msvcrt.dll) echo "imports $dll" ;;
    *) echo "$exe imports $dll, which is not the system's own"; exit 1 ;;
  esac
done

listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listed" = "LICENSE.txt README.txt vek.exe vek.txt " ] || { echo "$zip holds: $listed"; exit 1; }
echo "$zip: $listed"
