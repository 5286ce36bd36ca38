#!/usr/bin/env bash
# Times build/vek against the system's sort in the C locale on the same generated files
# and reports, for each input and size, the median times of vek, of sort on one thread
# (--parallel=1) and of sort with its default threads, vek's ratio to each, and the
# peak memory of all three. The commands run in turn, round after round, so that a
# change in the machine's load falls on all of them alike. Before timing, each case
# checks that vek and sort give the same lines in the same order.
#
# Cases, at every size:
#   words, records, repeated, sorted, reversed   file to file, on the whole line
#   filter    words through standard input and output (vek < IN > OUT)
#   keyed     records on +20:10 -1:5 against the sort keys that give the same order
#
# Usage: bench/run.sh BUILD_DIR [LINES...]       (default sizes 100000 1000000 5000000)
#   RUNS=n            rounds of timing (default 3)
#   CASES="a b ..."   the cases to run (default all of the above)
set -euo pipefail
build=${1:-build-bench}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000 5000000)
runs=${RUNS:-3}
read -r -a cases <<< "${CASES:-words filter records keyed repeated sorted reversed}"
here=$(cd "$(dirname "$0")" && pwd)
vek=$(realpath "$build/vek")
gen=$(realpath "$build/vekgen")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
mb() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }
# Seconds that a shell command line takes, its output thrown away.
seconds() {
  local s=$EPOCHREALTIME
  bash -c "$1" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $s" | bc -l
}
# Peak memory in KB; `exec` puts the command itself under the watched process.
peak() { "$here/peakmem.sh" bash -c "exec $1"; }

# Whole lines as the sorts write them: vek ends each with CR LF and the text with a
# Ctrl-Z, sort keeps the CR that ends each input line.
same_lines() { cmp -s <(tr -d '\r\032' < VEK.OUT) <(tr -d '\r' < SORT.OUT); }

# vek's +20:10 -1:5 orders by columns 20-29 ascending, then 1-5 descending, then by
# the other columns left to right and by length; a line that ends inside a key sorts
# first in the ascending one and last in the descending one. sort does the same with
# the line as one field (a separator that never occurs), the two keys in characters,
# and its last resort, the whole line: within tied keys the whole line differs first
# where the remaining columns differ, and a shorter line comes first.
sep=$(printf '\001')
keyed_sort="sort -t '$sep' -k1.20,1.29 -k1.1,1.5r"

# The three command lines of a case, and the input it needs.
commands() {
  case $1 in
    filter)
      input=words
      cv="'$vek' < IN.TXT > VEK.OUT"
      c1="sort --parallel=1 < IN.TXT > SORT.OUT"
      cn="sort < IN.TXT > SORT.OUT" ;;
    keyed)
      input=records
      cv="'$vek' IN.TXT VEK.OUT +20:10 -1:5"
      c1="$keyed_sort --parallel=1 -o SORT.OUT IN.TXT"
      cn="$keyed_sort -o SORT.OUT IN.TXT" ;;
    *)
      input=$1
      cv="'$vek' IN.TXT VEK.OUT"
      c1="sort --parallel=1 -o SORT.OUT IN.TXT"
      cn="sort -o SORT.OUT IN.TXT" ;;
  esac
}

printf '%-9s %8s %8s %8s %6s %8s %6s %7s %7s %7s\n' case lines "vek s" "sort1 s" ratio \
  "sortN s" ratio "vek MB" "s1 MB" "sN MB"
declare -A vek_per_line
made=""
for n in "${sizes[@]}"; do
  for c in "${cases[@]}"; do
    commands "$c"
    if [ "$made" != "$input $n" ]; then
      "$gen" "$input" "$n" > IN.TXT
      made="$input $n"
    fi
    bash -c "$cv" 2>/dev/null
    bash -c "$c1"
    if ! same_lines; then
      echo "$c, $n lines: vek and sort disagree" >&2
      exit 1
    fi
    : > t.vek; : > t.sort1; : > t.sortn
    for ((i = 0; i < runs; i++)); do
      seconds "$cv" >> t.vek
      seconds "$c1" >> t.sort1
      seconds "$cn" >> t.sortn
    done
    tv=$(median < t.vek); t1=$(median < t.sort1); tn=$(median < t.sortn)
    mv=$(peak "$cv"); m1=$(peak "$c1"); mn=$(peak "$cn")
    printf '%-9s %8s %8.3f %8.3f %6s %8.3f %6s %7s %7s %7s\n' "$c" "$n" "$tv" "$t1" \
      "$(ratio "$tv" "$t1")" "$tn" "$(ratio "$tv" "$tn")" "$(mb "$mv")" "$(mb "$m1")" "$(mb "$mn")"
    [ "$c" = words ] && vek_per_line[$n]=$(echo "$tv / $n" | bc -l)
  done
done

# How vek's time per line grows from the smallest size to the largest (words).
first=${sizes[0]}
last=${sizes[${#sizes[@]}-1]}
if [ "$first" != "$last" ] && [ -n "${vek_per_line[$first]:-}" ] && [ -n "${vek_per_line[$last]:-}" ]; then
  printf 'vek per line (words): %s lines %.3f us, %s lines %.3f us, ratio %s\n' \
    "$first" "$(echo "${vek_per_line[$first]} * 1000000" | bc -l)" \
    "$last" "$(echo "${vek_per_line[$last]} * 1000000" | bc -l)" \
    "$(ratio "${vek_per_line[$last]}" "${vek_per_line[$first]}")"
fi
