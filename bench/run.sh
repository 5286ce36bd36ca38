#!/usr/bin/env bash
# Times build/vek against the system's sort in the C locale on the same generated files,
# file to file, alternating the commands over several runs, and reports for each size
# the median times, their ratios and the peak memory of each. Before it reports it
# checks that both outputs hold the same lines in the same order.
# Usage: bench/run.sh BUILD_DIR [LINES...]     (RUNS=n sets the runs per command)
set -euo pipefail
build=${1:-build-bench}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(60000 1000000 5000000)
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
vek=$(realpath "$build/vek")
gen=$(realpath "$build/vekgen")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
mb() { echo "scale=1; $1 / 1024" | bc -l; }

printf '%-9s %8s %8s %6s %8s %6s %8s %8s %8s\n' lines "vek s" "sort1 s" ratio "sortN s" ratio \
  "vek MB" "sort1 MB" "sortN MB"
for n in "${sizes[@]}"; do
  "$gen" words "$n" > IN.TXT
  "$vek" IN.TXT VEK.OUT 2>/dev/null
  LC_ALL=C sort --parallel=1 -o SORT.OUT IN.TXT
  # The same lines in the same order: vek's output less its CR LF ends and Ctrl-Z.
  if ! cmp -s <(tr -d '\r\032' < VEK.OUT) <(tr -d '\r' < SORT.OUT); then
    echo "outputs differ for $n lines" >&2
    exit 1
  fi
  : > t.vek; : > t.sort1; : > t.sortn
  for ((i = 0; i < runs; i++)); do
    seconds "$vek" IN.TXT VEK.OUT >> t.vek
    seconds env LC_ALL=C sort --parallel=1 -o SORT.OUT IN.TXT >> t.sort1
    seconds env LC_ALL=C sort -o SORT.OUT IN.TXT >> t.sortn
  done
  tv=$(median < t.vek); t1=$(median < t.sort1); tn=$(median < t.sortn)
  mv=$("$here/peakmem.sh" "$vek" IN.TXT VEK.OUT)
  m1=$("$here/peakmem.sh" env LC_ALL=C sort --parallel=1 -o SORT.OUT IN.TXT)
  mn=$("$here/peakmem.sh" env LC_ALL=C sort -o SORT.OUT IN.TXT)
  printf '%-9s %8.3f %8.3f %6s %8.3f %6s %8s %8s %8s\n' "$n" "$tv" "$t1" "$(ratio "$tv" "$t1")" \
    "$tn" "$(ratio "$tv" "$tn")" "$(mb "$mv")" "$(mb "$m1")" "$(mb "$mn")"
done
