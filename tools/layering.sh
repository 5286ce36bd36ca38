#!/usr/bin/env bash
# The layering of src/, checked from the #include lines, so that the arrows between the
# rooms are structure and not only discipline:
#
#   - the rooms stack frontend -> sortengine -> dossupport -> platform -> host, and a file
#     includes headers of its own room and of the rooms below it only;
#   - a host backend (src/host/posix/, src/host/windows/) is included by its own files
#     only: the shared part of the host and everything above see the host interface;
#   - only a backend includes a system's headers. Outside src/host/<backend>/ a file
#     includes the standard library by its C++ names (<cstdio>, <cstring>, ...) and no
#     <*.h> header at all (<unistd.h>, <fcntl.h>, <sys/*.h>, <dirent.h>, <windows.h> and
#     the C names of the standard headers alike), nor the standard headers that reach
#     the operating system past the host interface (<filesystem>, <fstream>, <iostream>,
#     <thread>, <csignal>).
#
#   tools/layering.sh [SOURCE_ROOT]   checks SOURCE_ROOT/src (default: this checkout)
#   tools/layering.sh --self-test     plants one fault of each kind in a scratch tree and
#                                     fails unless every one is found
#
# Prints one line a fault (file:line: what) and exits 1 when there is any.
set -euo pipefail

declare -A rank=([host]=1 [platform]=2 [dossupport]=3 [sortengine]=4 [frontend]=5)

# The standard headers whose business is the operating system's (files, streams on the
# console, threads, signals): the host interface stands for them.
os_reaching='^(filesystem|fstream|iostream|thread|csignal)$'

check_tree() {
  local root=$1 faults=0 file rel room backend line number text target troom
  local -a files
  mapfile -t files < <(cd "$root" && find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) | LC_ALL=C sort)
  if [ ${#files[@]} -eq 0 ]; then
    echo "layering: no sources under $root/src" >&2
    return 2
  fi
  for rel in "${files[@]}"; do
    room=${rel#src/}
    room=${room%%/*}
    backend=""
    if [ "$room" = host ]; then
      case "$rel" in
        src/host/*/*) backend=${rel#src/host/}; backend=${backend%%/*} ;;
      esac
    fi
    while IFS= read -r line; do
      number=${line%%:*}
      text=${line#*:}
      if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
        target=${BASH_REMATCH[1]}
        troom=${target%%/*}
        if [ -z "${rank[$troom]:-}" ] || [ "$troom" = "$target" ]; then
          echo "$rel:$number: includes \"$target\", which names no room (write \"room/file.h\")"
          faults=$((faults + 1))
        elif [ "${rank[$troom]}" -gt "${rank[$room]:-0}" ]; then
          echo "$rel:$number: includes \"$target\" of $troom, a room above $room"
          faults=$((faults + 1))
        elif [ "$troom" = host ] && [[ $target == host/*/* ]]; then
          local tbackend=${target#host/}
          tbackend=${tbackend%%/*}
          if [ "$tbackend" != "$backend" ]; then
            echo "$rel:$number: includes \"$target\" of the $tbackend backend from outside it"
            faults=$((faults + 1))
          fi
        fi
      elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
        target=${BASH_REMATCH[1]}
        [ -n "$backend" ] && continue
        if [[ $target == *.h ]]; then
          echo "$rel:$number: includes <$target>, a system's header, outside src/host/<backend>/"
          faults=$((faults + 1))
        elif [[ $target =~ $os_reaching ]]; then
          echo "$rel:$number: includes <$target>, which reaches the operating system, outside src/host/<backend>/"
          faults=$((faults + 1))
        fi
      fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$root/$rel" || true)
  done
  if [ "$faults" -gt 0 ]; then
    echo "layering: $faults fault(s) in ${#files[@]} files" >&2
    return 1
  fi
  echo "layering: ${#files[@]} files, every include in its place"
}

self_test() {
  local scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "$scratch/src/host/posix" "$scratch/src/host/windows" "$scratch/src/platform" \
    "$scratch/src/dossupport" "$scratch/src/sortengine" "$scratch/src/frontend"
  # What is allowed: down the stack, a backend's own headers, the standard library.
  printf '#include "host/hostfiles.h"\n#include <cstdint>\n' >"$scratch/src/platform/fine.cpp"
  printf '#include "host/posix/posixsteps.h"\n#include <unistd.h>\n' >"$scratch/src/host/posix/fine.cpp"
  printf '#include "platform/heap.h"\n#include "sortengine/sortapi.h"\n' >"$scratch/src/frontend/fine.cpp"
  # One fault of each kind, each on a line that says what it is.
  printf '#include "frontend/runstate.h"  // up\n' >"$scratch/src/sortengine/up.cpp"
  printf '#include "dossupport/criterr.h"  // up\n' >"$scratch/src/platform/up.h"
  printf '  #  include "platform/heap.h"  // up, spelt loosely\n' >"$scratch/src/host/up.cpp"
  printf '#include "host/posix/posixsteps.h"  // backend\n' >"$scratch/src/host/backend.cpp"
  printf '#include "host/windows/winsteps.h"  // backend\n' >"$scratch/src/host/posix/other.cpp"
  printf '#include "heap.h"  // noroom\n' >"$scratch/src/platform/noroom.cpp"
  printf '#include <unistd.h>  // system\n' >"$scratch/src/platform/system.cpp"
  printf '#include <sys/stat.h>  // system\n' >"$scratch/src/frontend/system.h"
  printf '#include <windows.h>  // system\n' >"$scratch/src/host/system.cpp"
  printf '#include <stdlib.h>  // system\n' >"$scratch/src/dossupport/system.cpp"
  printf '#include <fstream>  // os\n' >"$scratch/src/sortengine/os.cpp"
  local expected=11 report found
  report=$(check_tree "$scratch" 2>&1) && {
    echo "layering self-test: the planted faults passed" >&2
    return 1
  }
  found=$(grep -c ': includes ' <<<"$report" || true)
  if [ "$found" -ne "$expected" ] || grep -q 'fine\.' <<<"$report"; then
    echo "layering self-test: found $found of $expected planted faults:" >&2
    echo "$report" >&2
    return 1
  fi
  echo "layering self-test: all $expected planted faults found, the allowed includes passed"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  check_tree "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
fi
