#!/usr/bin/env bash
# Times build/vek against its peers in the C locale on the same generated files: GNU
# sort on one thread (--parallel=1), GNU sort with its threads and the Rust coreutils
# sort with its threads (`coreutils sort`). For each case and size it reports the median
# times, vek's ratio to each peer and the peak memory of all four; then the rows of the
# targets table, each with its target and whether it is met; and it draws the chart of
# time per line and peak memory against the number of lines. Before timing, each case
# checks that every peer gives the same lines in the same order as vek.
#
# Timing is hyperfine's: the commands of a case go to one hyperfine call per round, one
# run each, so that they run in turn, round after round, and a change in the machine's
# load falls on all of them alike (hyperfine itself runs all the runs of one command
# before it starts the next, and has no switch to interleave them). The median of each
# command over the rounds is taken from the runs in hyperfine's CSV exports, and a ratio
# is one of medians. hyperfine runs the command lines through bash and takes the shell's
# own start-up time off.
#
# Peak memory is the maximum resident set size of /usr/bin/time (%M): the largest
# resident memory the process had, its own pages and the shared ones it had mapped.
# vek's emulated expanded memory is the process's own memory, given to it as the pages
# are written and given back as runs are consumed, so that figure includes the pages in
# use at the peak; the expanded memory the /I plan asks for is shown beside it ("EMS
# MB"). vek runs at its defaults everywhere.
#
# Cases (CASES="a b ..." picks some):
#   words     random words, file to file, at every size of the words
#   filter    the words through standard input and output (vek < IN > OUT)
#   records   80-column records, file to file
#   keyed     the records on +20:10 -1:5 against the sort keys that give the same order
#   nocase    words in mixed case under /C against sort -f
#   lf        the words as Unix text under VEKEOL=LF against sort on the same file
#   repeated  1,000 distinct lines, repeated
#   sorted    the words already in order
#   reversed  the words in reverse order
#   side      8 in-place sorts (vek F F) of 8 different files of words in one
#             directory, started together (bench/side.sh), against one such sort alone
# For the words at every size, also the bare I/O of vek's merge schedule
# (bench/iofloor.cpp: the same bytes written and read back once a pass, nothing sorted)
# and vek's time against it.
#
# Sizes: the words run at each LINES given (default 100000 1000000 5000000 20000000);
# the other cases at each of BENCH_CASE_SIZES (default 1000000 5000000), side by side
# at the first of them. BENCH_SCALE=n divides every size by n for a short run (the rows
# keep the names and targets of their full sizes; the table says it is a short run).
# RUNS=n rounds of timing (default 3).
#
# Needs hyperfine, /usr/bin/time, the Rust coreutils and gnuplot (Debian: hyperfine
# time rust-coreutils gnuplot-nox); the missing ones are installed with apt-get when it
# can be run (as root, or through sudo without a password), else the run stops and says
# what to install. The generated files go to a directory of mktemp (TMPDIR): the full
# run needs some 10 GB there.
#
# Written to BUILD_DIR: bench.md (the tables, with the machine's cores), bench-words.dat
# (the chart's data), bench.svg and bench.png (the chart, bench/chart.gp).
#
# Usage: bench/run.sh BUILD_DIR [LINES...]
set -euo pipefail
build=${1:-build-bench}
shift || true
words_sizes=("$@")
[ ${#words_sizes[@]} -gt 0 ] || words_sizes=(100000 1000000 5000000 20000000)
read -r -a case_sizes <<< "${BENCH_CASE_SIZES:-1000000 5000000}"
scale=${BENCH_SCALE:-1}
runs=${RUNS:-3}
read -r -a cases <<< "${CASES:-words filter records keyed nocase lf repeated sorted reversed side}"
side_count=8

# The prerequisites, installed when missing.
missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
coreutils sort --version >/dev/null 2>&1 || missing+=(rust-coreutils)
command -v gnuplot >/dev/null 2>&1 || missing+=(gnuplot-nox)
if [ ${#missing[@]} -gt 0 ]; then
  as=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then as=(sudo -n); else as=(none); fi
  fi
  if [ "${as[*]}" = none ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "bench/run.sh needs: ${missing[*]} (sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "bench/run.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! "${as[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null; then
    "${as[@]}" apt-get update -q -o DPkg::Lock::Timeout=300 >/dev/null
    "${as[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=300 "${missing[@]}" >/dev/null
  fi
fi

for program in vek vekgen vekfloor; do
  if [ ! -x "$build/$program" ]; then
    echo "bench/run.sh: no $build/$program (make bench builds it, with -DVEK_BENCH=ON)" >&2
    exit 1
  fi
done
vek=$(realpath "$build/vek")
gen=$(realpath "$build/vekgen")
floor=$(realpath "$build/vekfloor")
side_script=$(realpath "$(dirname "$0")/side.sh")
chart_script=$(realpath "$(dirname "$0")/chart.gp")
out_dir=$(realpath "$build")
report=$out_dir/bench.md
chart_data=$out_dir/bench-words.dat
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
lines_of() { awk -v n="$1" -v s="$scale" 'BEGIN { l = int(n / s); print (l < 1) ? 1 : l }'; }
# 100000 -> 100k, 1000000 -> 1M, 1500 -> 1.5k.
label() {
  awk -v n="$1" 'BEGIN {
    if (n >= 1e6) { v = n / 1e6; u = "M" } else if (n >= 1e3) { v = n / 1e3; u = "k" } else { v = n; u = "" }
    printf "%s%s", (v == int(v)) ? v : sprintf("%.1f", v), u }'
}
# The name of a row's size: the full size's, and in a short run the lines it had too.
size_label() {
  if [ "$scale" = 1 ]; then label "$1"; else echo "$(label "$(lines_of "$1")") for $(label "$1")"; fi
}
# The median of the numbers on standard input.
median() {
  sort -g | awk '{a[NR] = $1} END {printf "%.6f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
# The median seconds of command NAME over the rounds' CSV exports (a round has one run
# a command, so its "median" column is that run's time).
median_of() {
  local name=$1
  shift
  awk -F, -v name="$name" 'FNR > 1 && $1 == name {print $4}' "$@" | median
}
# Peak resident memory in KB.
peak() {
  /usr/bin/time -f %M -o mem.txt bash -c "$1" >/dev/null 2>&1
  tail -n 1 mem.txt
}
# KB of expanded memory that the plan of a vek command line sets aside (/I: the plan
# only, on the same input and keys).
ems_kb() {
  bash -c "$1 /I" 2>&1 >/dev/null | tr -d '\r' |
    awk -F': *' '/^EMS +needed in 16K-pages/ {print $2 * 16}'
}

# Whole lines as the sorts write them: vek ends each with CR LF and the text with a
# Ctrl-Z, the others keep the CR that ends each input line. Under VEKEOL=LF all write
# the same bytes; under /C lines that differ only in case may come in either order.
same_lines() {
  case $1 in
    lf) cmp -s VEK.OUT "$2" ;;
    nocase) cmp -s <(tr -d '\r\032' < VEK.OUT | tr A-Z a-z) <(tr -d '\r' < "$2" | tr A-Z a-z) ;;
    *) cmp -s <(tr -d '\r\032' < VEK.OUT) <(tr -d '\r' < "$2") ;;
  esac
}

# vek's +20:10 -1:5 orders by columns 20-29 ascending, then 1-5 descending, then by
# the other columns left to right and by length; a line that ends inside a key sorts
# first in the ascending one and last in the descending one. sort does the same with
# the line as one field (a separator that never occurs), the two keys in characters,
# and its last resort, the whole line: within tied keys the whole line differs first
# where the remaining columns differ, and a shorter line comes first.
sep=$(printf '\001')
keyed="-t '$sep' -k1.20,1.29 -k1.1,1.5r"

# The command lines of a case (vek, GNU sort on one thread, GNU sort with its threads,
# the Rust sort with its threads), the input it needs and its name in the tables.
commands() {
  local opts="" vopts="" env=""
  case $1 in
    filter)
      input=words title="words, standard input to output"
      cv="'$vek' < IN.TXT > VEK.OUT"
      c1="sort --parallel=1 < IN.TXT > SORT1.OUT"
      cn="sort < IN.TXT > SORTN.OUT"
      cr="coreutils sort < IN.TXT > RUST.OUT"
      return ;;
    keyed) input=records title="records on +20:10 -1:5" opts=$keyed vopts=" +20:10 -1:5" ;;
    nocase) input=mixed title="words in mixed case, /C" opts="-f" vopts=" /C" ;;
    lf) input=lf title="words as Unix text, VEKEOL=LF" env="VEKEOL=LF " ;;
    words) input=words title="words" ;;
    records) input=records title="80-column records" ;;
    repeated) input=repeated title="few distinct lines" ;;
    sorted) input=sorted title="words already sorted" ;;
    reversed) input=reversed title="words in reverse order" ;;
    *) echo "bench/run.sh: no case $1" >&2; exit 2 ;;
  esac
  cv="${env}'$vek' IN.TXT VEK.OUT$vopts"
  c1="sort --parallel=1 ${opts:+$opts }-o SORT1.OUT IN.TXT"
  cn="sort ${opts:+$opts }-o SORTN.OUT IN.TXT"
  cr="coreutils sort ${opts:+$opts }-o RUST.OUT IN.TXT"
}

make_input() {
  case $1 in
    lf) "$gen" words "$2" | tr -d '\r' > IN.TXT ;;
    *) "$gen" "$1" "$2" > IN.TXT ;;
  esac
}

# The results, by "case nominal-size": times (s), peaks (KB), lines.
declare -A T1 TN TR TV MV M1 MN MR ME LINES FLOOR SIDE1 SIDE8 SIDE_FAILED
rows=()
row() {
  printf '| %s | %s | %.3f | %.3f | %s | %.3f | %s | %.3f | %s | %s | %s | %s | %s | %s |\n' "$@"
}
detail_head='| case | lines | VEK s | GNU 1 s | ÷ | GNU N s | ÷ | Rust s | ÷ | VEK MB | EMS MB | GNU 1 MB | GNU N MB | Rust MB |'
detail_rule='|---|---|---|---|---|---|---|---|---|---|---|---|---|---|'
echo "$detail_head"
echo "$detail_rule"

run_case() {
  local c=$1 nominal=$2 n
  n=$(lines_of "$nominal")
  commands "$c"
  if [ "$made" != "$input $n" ]; then
    make_input "$input" "$n"
    made="$input $n"
  fi
  if ! bash -c "$cv" >/dev/null 2>&1; then
    echo "$c, $n lines: vek failed: $cv" >&2
    exit 1
  fi
  local peer
  for peer in "SORT1.OUT:$c1" "SORTN.OUT:$cn" "RUST.OUT:$cr"; do
    bash -c "${peer#*:}"
    if ! same_lines "$c" "${peer%%:*}"; then
      echo "$c, $n lines: vek and '${peer#*:}' disagree" >&2
      exit 1
    fi
  done
  rm -f round-*.csv
  for ((i = 0; i < runs; i++)); do
    hyperfine --shell=bash --runs 1 --style none --export-csv "round-$i.csv" \
      -n vek "$cv" -n sort1 "$c1" -n sortN "$cn" -n rust "$cr" >/dev/null
  done
  local key="$c $nominal"
  LINES[$key]=$n
  TV[$key]=$(median_of vek round-*.csv)
  T1[$key]=$(median_of sort1 round-*.csv)
  TN[$key]=$(median_of sortN round-*.csv)
  TR[$key]=$(median_of rust round-*.csv)
  MV[$key]=$(peak "$cv")
  ME[$key]=$(ems_kb "$cv")
  M1[$key]=$(peak "$c1")
  MN[$key]=$(peak "$cn")
  MR[$key]=$(peak "$cr")
  rows+=("$(row "$title" "$n" "${TV[$key]}" "${T1[$key]}" "$(ratio "${TV[$key]}" "${T1[$key]}")" \
    "${TN[$key]}" "$(ratio "${TV[$key]}" "${TN[$key]}")" "${TR[$key]}" "$(ratio "${TV[$key]}" "${TR[$key]}")" \
    "$(mb "${MV[$key]}")" "$(mb "${ME[$key]:-0}")" "$(mb "${M1[$key]}")" "$(mb "${MN[$key]}")" "$(mb "${MR[$key]}")")")
  echo "${rows[${#rows[@]}-1]}"
  rm -f VEK.OUT SORT1.OUT SORTN.OUT RUST.OUT
  if [ "$c" = words ]; then
    rm -f floor-*.csv
    for ((i = 0; i < runs; i++)); do
      hyperfine --shell=bash --runs 1 --style none --export-csv "floor-$i.csv" \
        -n floor "'$floor' IN.TXT FLOOR.OUT" >/dev/null
    done
    FLOOR[$key]=$(median_of floor floor-*.csv)
    rm -f FLOOR.OUT
  fi
}

# 8 files of different words (one generated file cut in 8), sorted in place in one
# directory; before each timed run the directory gets fresh copies, and after each
# round every file must hold its lines in order. A sort that fails, or a file left
# unsorted, ends the timing of this case; its row says so.
run_side() {
  local nominal=$1 n i f files=()
  n=$(lines_of "$nominal")
  rm -rf side src expect && mkdir side src expect
  "$gen" words $((n * side_count)) | split -l "$n" -d -a 1 --additional-suffix=.TXT - src/F
  for ((i = 0; i < side_count; i++)); do
    files+=("F$i.TXT")
    tr -d '\r' < "src/F$i.TXT" | sort > "expect/F$i.TXT"
  done
  local prep="rm -f '$work'/side/* && cp '$work'/src/* '$work'/side/"
  local alone="'$vek' F0.TXT F0.TXT > /dev/null"
  local together="bash '$side_script' '$vek' ${files[*]}"
  local key="side $nominal" failed=""
  LINES[$key]=$n
  sorted_all() {
    for f in "${files[@]}"; do cmp -s <(tr -d '\r\032' < "side/$f") "expect/$f" || return 1; done
  }
  bash -c "$prep"
  if ! (cd side && bash -c "$together"); then
    failed="a sort ended in an error"
  elif ! sorted_all; then
    failed="a file was left unsorted"
  fi
  rm -f "$work"/side-*.csv
  for ((i = 0; i < runs && ${#failed} == 0; i++)); do
    if ! (cd side && hyperfine --shell=bash --runs 1 --style none --export-csv "$work/side-$i.csv" \
      --prepare "$prep" -n alone "$alone" --prepare "$prep" -n together "$together" >/dev/null 2>&1); then
      failed="a sort ended in an error"
    elif ! sorted_all; then
      failed="a file was left unsorted"
    fi
  done
  if [ -n "$failed" ]; then
    SIDE_FAILED[$key]=$failed
    echo "(side by side, $side_count x $n lines: $failed)"
  else
    SIDE1[$key]=$(median_of alone side-*.csv)
    SIDE8[$key]=$(median_of together side-*.csv)
    printf '(side by side, %s x %s lines: %.3f s together, %.3f s one alone)\n' "$side_count" "$n" \
      "${SIDE8[$key]}" "${SIDE1[$key]}"
  fi
  rm -rf side src expect
}

want() { [[ " ${cases[*]} " == *" $1 "* ]]; }
made=""
if want words; then
  for s in "${words_sizes[@]}"; do run_case words "$s"; done
fi
for s in "${case_sizes[@]}"; do
  for c in filter records keyed nocase lf repeated sorted reversed; do
    if want "$c"; then run_case "$c" "$s"; fi
  done
done
if want side && [ ${#case_sizes[@]} -gt 0 ]; then run_side "${case_sizes[0]}"; fi

# The targets, each on the rows it names; a row whose case was not measured is left out.
targets=()
met() { awk -v m="$1" -v t="$2" 'BEGIN { print (m + 0 <= t + 0) ? "yes" : "**no**" }'; }
target() {  # input, lines, target text, measured value, bound, unit
  targets+=("| $1 | $2 | $3 | $4$6 | $(met "$4" "$5") |")
}
have() { [ -n "${TV[$1]:-}" ]; }
if have "words 100000"; then
  target "words, file to file" "$(size_label 100000)" "≤ 0.7 × GNU sort --parallel=1" \
    "$(ratio "${TV[words 100000]}" "${T1[words 100000]}")" 0.7 " ×"
fi
for s in 1000000 5000000 20000000; do
  k="words $s"
  have "$k" || continue
  target "words, file to file" "$(size_label $s)" "≤ 0.33 × GNU sort --parallel=1" "$(ratio "${TV[$k]}" "${T1[$k]}")" 0.33 " ×"
  target "words, file to file" "$(size_label $s)" "≤ 0.6 × GNU sort, its threads" "$(ratio "${TV[$k]}" "${TN[$k]}")" 0.6 " ×"
  target "words, file to file" "$(size_label $s)" "≤ 0.5 × Rust coreutils sort, its threads" "$(ratio "${TV[$k]}" "${TR[$k]}")" 0.5 " ×"
done
for c in sorted reversed; do
  for s in 1000000 5000000; do
    k="$c $s"
    have "$k" || continue
    commands "$c"
    target "$title" "$(size_label $s)" "≤ 0.5 × GNU sort --parallel=1" "$(ratio "${TV[$k]}" "${T1[$k]}")" 0.5 " ×"
    target "$title" "$(size_label $s)" "≤ 1.0 × Rust coreutils sort" "$(ratio "${TV[$k]}" "${TR[$k]}")" 1.0 " ×"
  done
done
for c in keyed nocase filter lf; do
  k="$c 1000000"
  have "$k" || continue
  commands "$c"
  target "$title" "$(size_label 1000000)" "≤ 0.4 × the same on GNU sort --parallel=1" "$(ratio "${TV[$k]}" "${T1[$k]}")" 0.4 " ×"
done
for s in 1000000 5000000; do
  k="words $s"
  [ -n "${FLOOR[$k]:-}" ] || continue
  target "words, file to file" "$(size_label $s)" "≤ 1.6 × the I/O floor of vek's layout" "$(ratio "${TV[$k]}" "${FLOOR[$k]}")" 1.6 " ×"
done
for k in "${!SIDE1[@]}"; do
  target "$side_count in-place sorts in one directory, started together" "$side_count × $(size_label "${k#side }")" \
    "wall ≤ 2 × one such sort alone" "$(ratio "${SIDE8[$k]}" "${SIDE1[$k]}")" 2 " ×"
done
for k in "${!SIDE_FAILED[@]}"; do
  targets+=("| $side_count in-place sorts in one directory, started together | $side_count × $(size_label "${k#side }") | wall ≤ 2 × one such sort alone | ${SIDE_FAILED[$k]} | **no** |")
done
for s in "${words_sizes[@]}"; do
  k="words $s"
  have "$k" || continue
  target "peak resident memory, defaults: words" "$(size_label "$s")" "≤ 40 MB" "$(mb "${MV[$k]}")" 40 " MB"
done
worst="" worst_kb=0
for k in "${!MV[@]}"; do
  [ "${k%% *}" != words ] || continue
  if [ "${MV[$k]}" -gt "$worst_kb" ]; then worst_kb=${MV[$k]} worst=$k; fi
done
if [ -n "$worst" ]; then
  commands "${worst%% *}"
  target "peak resident memory, defaults: the largest of the other cases ($title)" "$(size_label "${worst#* }")" \
    "≤ 40 MB" "$(mb "$worst_kb")" 40 " MB"
fi

# The chart's data: the words at every size.
{
  echo "# lines label vek_s/line gnu1_s/line gnuN_s/line rust_s/line vek_MB gnu1_MB gnuN_MB rust_MB"
  for s in "${words_sizes[@]}"; do
    k="words $s"
    have "$k" || continue
    awk -v n="${LINES[$k]}" -v l="$(label "${LINES[$k]}")" -v a="${TV[$k]}" -v b="${T1[$k]}" -v c="${TN[$k]}" \
      -v d="${TR[$k]}" -v e="${MV[$k]}" -v f="${M1[$k]}" -v g="${MN[$k]}" -v h="${MR[$k]}" \
      'BEGIN { printf "%d %s %.9g %.9g %.9g %.9g %.1f %.1f %.1f %.1f\n", n, l, a / n, b / n, c / n, d / n,
               e / 1024, f / 1024, g / 1024, h / 1024 }'
  done
} > "$chart_data"
words_rows=$(($(wc -l < "$chart_data") - 1))

{
  echo "# VEK bench"
  echo
  echo "Machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')), $(uname -sr)."
  echo "Peers: $(sort --version | head -n 1), sort --parallel=1 (\"GNU 1\") and with its threads"
  echo "(\"GNU N\"); the Rust coreutils $(coreutils sort --version | head -n 1 | sed 's/^sort //'), \`coreutils sort\` with its threads."
  echo "Medians of $runs interleaved rounds; a ratio (÷, ×) is VEK's median over the peer's; below 1 VEK is faster."
  if [ "$scale" != 1 ]; then
    echo
    echo "**Short run: every size divided by $scale.** The rows keep the names and the targets of the full sizes."
  fi
  echo
  echo "## Targets"
  echo
  echo "| input | lines | target | measured | met |"
  echo "|---|---|---|---|---|"
  for t in "${targets[@]}"; do echo "$t"; done
  echo
  if [ ${#rows[@]} -gt 0 ]; then
    echo "## Every case"
    echo
    echo "$detail_head"
    echo "$detail_rule"
    for r in "${rows[@]}"; do echo "$r"; done
    echo
  fi
  for s in "${words_sizes[@]}"; do
    k="words $s"
    [ -n "${FLOOR[$k]:-}" ] || continue
    printf 'Words, %s lines: the I/O floor %.3f s, VEK %.3f s, ratio %s.\n' "${LINES[$k]}" "${FLOOR[$k]}" \
      "${TV[$k]}" "$(ratio "${TV[$k]}" "${FLOOR[$k]}")"
  done
  # How vek's time per line grows from the smallest size of the words to the largest.
  first="words ${words_sizes[0]}" last="words ${words_sizes[${#words_sizes[@]}-1]}"
  if [ "$first" != "$last" ] && have "$first" && have "$last"; then
    awk -v n1="${LINES[$first]}" -v t1="${TV[$first]}" -v n2="${LINES[$last]}" -v t2="${TV[$last]}" \
      'BEGIN { printf "VEK per line (words): %d lines %.3f µs, %d lines %.3f µs, ratio %.2f.\n",
               n1, t1 / n1 * 1e6, n2, t2 / n2 * 1e6, (t2 / n2) / (t1 / n1) }'
  fi
  for k in "${!SIDE_FAILED[@]}"; do
    echo "Side by side: $side_count in-place sorts of ${LINES[$k]} lines each, started together: ${SIDE_FAILED[$k]}."
  done
  for k in "${!SIDE1[@]}"; do
    printf 'Side by side: %s in-place sorts of %s lines each, started together, %.3f s; one alone %.3f s.\n' \
      "$side_count" "${LINES[$k]}" "${SIDE8[$k]}" "${SIDE1[$k]}"
  done
  if [ "$words_rows" -gt 0 ]; then
    echo
    echo "![time per line and peak memory against lines](bench.svg)"
  fi
} > "$report"

echo
cat "$report"
echo
rm -f "$out_dir/bench.svg" "$out_dir/bench.png"
if [ "$words_rows" -gt 0 ]; then
  note=""
  [ "$scale" = 1 ] || note="; a short run, the sizes ÷ $scale"
  gnuplot -e "data='$chart_data'; out='$out_dir/bench.svg'; cores='$cores'; note='$note'" "$chart_script"
  gnuplot -e "data='$chart_data'; out='$out_dir/bench.png'; cores='$cores'; note='$note'" "$chart_script"
  echo "Written: $report, $out_dir/bench.svg, $out_dir/bench.png (the chart; data $chart_data)"
else
  echo "Written: $report (no words measured: no chart)"
fi
