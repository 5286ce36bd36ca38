#!/usr/bin/env bash
# Times build/vek against the system's sort in the C locale on the same generated files
# and reports, for each input and size, the median times of vek, of sort on one thread
# (--parallel=1) and of sort with its default threads, vek's ratio to each, and the
# peak memory of all three. Before timing, each case checks that vek and sort give the
# same lines in the same order.
#
# Timing is hyperfine's: the three commands of a case go to one hyperfine call per
# round, one run each, so that they run in turn, round after round, and a change in the
# machine's load falls on all of them alike (hyperfine itself runs all the runs of one
# command before it starts the next, and has no switch to interleave them). The median
# of each command over the rounds is taken from the runs in hyperfine's CSV exports.
# hyperfine runs the command lines through bash and takes the shell's own start-up
# time off.
#
# Peak memory is the "Maximum resident set size" of /usr/bin/time -v: the largest
# resident memory the process had, its own pages and the shared ones it had mapped.
# vek's emulated expanded memory is the process's own memory, given to it as the pages
# are written and given back as runs are consumed, so that figure includes the pages
# in use at the peak; the expanded memory the /I plan asks for is shown beside it
# ("EMS MB"). vek's peak stays within VEKHEAP + VEKEMS and its code.
#
# After the table, for the words at every size: the bare I/O of vek's merge schedule
# (bench/iofloor.cpp: the same bytes written and read back once a pass, nothing sorted)
# and vek's time against it.
#
# Cases, at every size:
#   words, records, repeated, sorted, reversed   file to file, on the whole line
#   filter    words through standard input and output (vek < IN > OUT)
#   keyed     records on +20:10 -1:5 against the sort keys that give the same order
#
# Needs hyperfine and /usr/bin/time (Debian: hyperfine time).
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
missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/run.sh needs: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
vek=$(realpath "$build/vek")
gen=$(realpath "$build/vekgen")
floor=$(realpath "$build/vekfloor")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The median seconds of vek, sort1 and sortN over the rounds' CSV exports (a round
# has one run a command, so its "median" column is that run's time).
medians() {
  local name
  for name in vek sort1 sortN; do
    awk -F, -v name="$name" 'FNR > 1 && $1 == name {print $4}' "$@" | sort -g |
      awk '{a[NR] = $1} END {printf "%.6f ", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
  done
  echo
}

# Peak resident memory in KB; `exec` puts the command itself under /usr/bin/time.
peak() {
  /usr/bin/time -v -o mem.txt bash -c "exec $1" >/dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ {print $2}' mem.txt
}

# KB of expanded memory that the plan of a vek command line sets aside (/I: the plan
# only, on the same input and keys).
ems_kb() {
  bash -c "$1 /I" 2>&1 >/dev/null | tr -d '\r' |
    awk -F': *' '/^EMS +needed in 16K-pages/ {print $2 * 16}'
}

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

printf '%-9s %8s %8s %8s %6s %8s %6s %7s %7s %7s %7s\n' case lines "vek s" "sort1 s" ratio \
  "sortN s" ratio "vek MB" "EMS MB" "s1 MB" "sN MB"
declare -A vek_per_line
floors=()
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
    rm -f round-*.csv
    for ((i = 0; i < runs; i++)); do
      hyperfine --shell=bash --runs 1 --style none --export-csv "round-$i.csv" \
        -n vek "$cv" -n sort1 "$c1" -n sortN "$cn"
    done
    read -r tv t1 tn < <(medians round-*.csv)
    mv=$(peak "$cv"); me=$(ems_kb "$cv"); m1=$(peak "$c1"); mn=$(peak "$cn")
    printf '%-9s %8s %8.3f %8.3f %6s %8.3f %6s %7s %7s %7s %7s\n' "$c" "$n" "$tv" "$t1" \
      "$(ratio "$tv" "$t1")" "$tn" "$(ratio "$tv" "$tn")" "$(mb "$mv")" "$(mb "${me:-0}")" \
      "$(mb "$m1")" "$(mb "$mn")"
    if [ "$c" = words ]; then
      vek_per_line[$n]=$(awk -v t="$tv" -v n="$n" 'BEGIN { printf "%.12f", t / n }')
      rm -f floor-*.csv
      for ((i = 0; i < runs; i++)); do
        hyperfine --shell=bash --runs 1 --style none --export-csv "floor-$i.csv" -n floor "'$floor' IN.TXT FLOOR.OUT"
      done
      tf=$(awk -F, 'FNR > 1 {print $4}' floor-*.csv | sort -g |
        awk '{a[NR] = $1} END {printf "%.6f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
      floors+=("$(printf 'words %s lines: I/O floor %.3f s, vek %.3f s, ratio %s' "$n" "$tf" "$tv" "$(ratio "$tv" "$tf")")")
      rm -f FLOOR.OUT
    fi
  done
done

# How vek's time per line grows from the smallest size to the largest (words).
first=${sizes[0]}
last=${sizes[${#sizes[@]}-1]}
if [ "$first" != "$last" ] && [ -n "${vek_per_line[$first]:-}" ] && [ -n "${vek_per_line[$last]:-}" ]; then
  awk -v n1="$first" -v p1="${vek_per_line[$first]}" -v n2="$last" -v p2="${vek_per_line[$last]}" \
    'BEGIN { printf "vek per line (words): %s lines %.3f us, %s lines %.3f us, ratio %.2f\n",
             n1, p1 * 1e6, n2, p2 * 1e6, p2 / p1 }'
fi
for line in "${floors[@]}"; do echo "$line"; done
