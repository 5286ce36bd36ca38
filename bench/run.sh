#!/usr/bin/env bash
# Times build/vek against the system's sort in the C locale on the same generated
# files, alternating the two, and reports medians, their ratio and peak memory.
# Usage: bench/run.sh BUILD_DIR [LINES...]   (default: 60000)
set -euo pipefail
build=${1:-build-bench}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(60000)
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vek=$(realpath "$build/vek")
gen=$(realpath "$build/vekgen")

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

printf '%-10s %10s %10s %8s %10s %10s\n' lines "vek s" "sort s" ratio "vek MB" "sort MB"
for n in "${sizes[@]}"; do
  in="$work/in.$n"
  "$gen" words "$n" > "$in"
  (cd "$work" && "$vek" "in.$n" "VEK.OUT" 2>/dev/null)
  LC_ALL=C sort --parallel=1 -o "$work/sort.out" "$in"
  # The same lines in the same order: vek's output less its CR LF ends and Ctrl-Z.
  if ! cmp -s <(tr -d '\r\032' < "$work/VEK.OUT") <(tr -d '\r' < "$work/sort.out"); then
    echo "outputs differ for $n lines" >&2
    exit 1
  fi
  : > "$work/t.vek"; : > "$work/t.sort"
  for ((i = 0; i < runs; i++)); do
    (cd "$work" && seconds "$vek" "in.$n" "VEK.OUT") >> "$work/t.vek"
    seconds env LC_ALL=C sort --parallel=1 -o "$work/sort.out" "$in" >> "$work/t.sort"
  done
  tv=$(median < "$work/t.vek"); ts=$(median < "$work/t.sort")
  mv=$(cd "$work" && peak_kb "$vek" "in.$n" "VEK.OUT"); ms=$(peak_kb env LC_ALL=C sort --parallel=1 -o "$work/sort.out" "$in")
  printf '%-10s %10.3f %10.3f %8.2f %10.1f %10.1f\n' "$n" "$tv" "$ts" "$(echo "$tv / $ts" | bc -l)" \
    "$(echo "$mv / 1024" | bc -l)" "$(echo "$ms / 1024" | bc -l)"
done
