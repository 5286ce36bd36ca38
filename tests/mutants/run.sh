#!/usr/bin/env bash
# The mutation check of the guards. Each mutant (a file NAME.mutant beside this script)
# puts one small fault into the code that guards the user's data; the test suite must
# then fail. For each mutant the script applies it to the source, rebuilds BUILD_DIR
# (a build of its own with the tests on, incrementally), runs the tests, records
# whether the mutant was killed (a test failed, or the tests hung) or lived (every test
# passed), and restores the source byte for byte. Before the first mutant the suite runs
# once as it stands and must pass. At the end a table; the exit code is 0 only when
# every mutant was killed.
#
#   tests/mutants/run.sh [BUILD_DIR] [JOBS] [NAME...]
#
# NAME... runs those mutants alone (their file names without .mutant). In the
# environment: CMAKE_FLAGS is passed to the configure step; MUTANTS_FULL=1 runs the
# whole suite for every mutant, through to its end, so that the log lists every test
# that kills it; MUTANTS_NO_BASELINE=1 skips the run of the suite without a mutant;
# MUTANTS_TIMEOUT (seconds, default 1800) bounds a build or a test run, and tests that
# outrun it count as a kill (the suite would have hung).
#
# A mutant file: a header of "key: value" lines ('#' starts a comment line), then the
# exact text to find and its replacement:
#
#   file: src/frontend/driver.cpp
#   breaks: a sort that failed still replaces the named output
#   tests: FailedInPlace|FaultSweep
#   --- find
#       if (ReplacementPending()) {
#   --- replace
#       if (true) {
#   --- end
#
# The text between "--- find" and "--- replace" (its lines joined by newlines, without
# the newline of the last) must occur exactly once in the file, or the check fails
# before anything is built: a mutant never silently stops applying when the code near
# it changes. It may span several lines, and so may its replacement (which may be
# empty). "tests:" is optional: a ctest -R expression of tests that kill the mutant,
# run first to save time; should they all pass, the whole suite runs before the mutant
# counts as alive, so the filter can only make a kill quicker, never hide one (a filter
# that names no test at all fails the check). "root: yes" marks a mutant whose killing
# tests need the superuser (a file of another user): run as another user, the script
# skips it rather than find it alive.
#
# The source is restored however the script ends (an error, Ctrl-C, SIGTERM); it
# refuses to start while a file it mutates differs from the last commit. Only a kill
# that gives no chance to clean up (SIGKILL) can leave a mutant in place; the next run
# then refuses to start and names the file (git checkout -- FILE restores it). While it
# runs, the work tree holds a mutant: build nothing else from it meanwhile.
set -uo pipefail
shopt -u patsub_replacement 2>/dev/null || true  # '&' in a replacement is just '&'

root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/tests/mutants"
build=${1:-build-mutants}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
shift $(( $# < 2 ? $# : 2 ))
limit=${MUTANTS_TIMEOUT:-1800}
full=${MUTANTS_FULL:-0}
mkdir -p "$build" || exit 2
build=$(cd "$build" && pwd)
cd "$root" || exit 2
logs="$build/mutants"
mkdir -p "$logs"

die() {
  echo "mutants: $*" >&2
  exit 2
}

# ---- the mutants ---------------------------------------------------------------------

names=()
if [ $# -gt 0 ]; then
  for n in "$@"; do
    [ -f "$here/$n.mutant" ] || die "no mutant $n (tests/mutants/$n.mutant)"
    names+=("$n")
  done
else
  for f in "$here"/*.mutant; do
    [ -f "$f" ] && names+=("$(basename "$f" .mutant)")
  done
fi
[ ${#names[@]} -gt 0 ] || die "no mutants in tests/mutants"

declare -A m_file m_breaks m_tests m_root m_find m_replace

# Reads NAME.mutant into the tables above; dies with the line at fault.
parse_mutant() {
  local name=$1 path="$here/$1.mutant" state=header line n=0 find="" replace="" key value
  local found_find=0 found_replace=0 found_end=0 first_find=1 first_replace=1
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    case $state in
      header)
        if [ "$line" = "--- find" ]; then state=find; found_find=1; continue; fi
        [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
        [[ $line =~ ^([a-z]+):[[:space:]]*(.*)$ ]] || die "$name.mutant:$n: expected 'key: value' or '--- find'"
        key=${BASH_REMATCH[1]}
        value=${BASH_REMATCH[2]}
        case $key in
          file) m_file[$name]=$value ;;
          breaks) m_breaks[$name]=$value ;;
          tests) m_tests[$name]=$value ;;
          root) m_root[$name]=$value ;;
          *) die "$name.mutant:$n: unknown key '$key' (file, breaks, tests, root)" ;;
        esac
        ;;
      find)
        if [ "$line" = "--- replace" ]; then state=replace; found_replace=1; continue; fi
        if [ $first_find = 1 ]; then find=$line; first_find=0; else find+=$'\n'"$line"; fi
        ;;
      replace)
        if [ "$line" = "--- end" ]; then state=done; found_end=1; continue; fi
        if [ $first_replace = 1 ]; then replace=$line; first_replace=0; else replace+=$'\n'"$line"; fi
        ;;
      done)
        [[ $line =~ ^[[:space:]]*(#.*)?$ ]] || die "$name.mutant:$n: text after '--- end'"
        ;;
    esac
  done <"$path"
  [ -n "${m_file[$name]:-}" ] || die "$name.mutant: no 'file:'"
  [ -n "${m_breaks[$name]:-}" ] || die "$name.mutant: no 'breaks:' (say what the mutant breaks)"
  [ $found_find = 1 ] && [ $found_replace = 1 ] && [ $found_end = 1 ] ||
    die "$name.mutant: needs '--- find', '--- replace' and '--- end' lines, in that order"
  [ -n "$find" ] || die "$name.mutant: the text to find is empty"
  [ "$find" != "$replace" ] || die "$name.mutant: the replacement is the text itself"
  m_find[$name]=$find
  m_replace[$name]=$replace
}

# How many times text $2 occurs in text $1 (without overlaps).
occurrences() {
  local hay=$1 needle=$2 count=0
  while [[ $hay == *"$needle"* ]]; do
    hay=${hay#*"$needle"}
    count=$((count + 1))
  done
  echo "$count"
}

# The whole content of file $1, to the last byte, in the variable named $2.
read_whole() {
  IFS= read -r -d '' "$2" <"$1" || true
}

files=()
for n in "${names[@]}"; do
  parse_mutant "$n"
  f=${m_file[$n]}
  [ -f "$root/$f" ] || die "$n.mutant: no file $f"
  read_whole "$root/$f" content
  count=$(occurrences "$content" "${m_find[$n]}")
  [ "$count" = 1 ] || die "$n.mutant: its text occurs $count times in $f, not once: mend the mutant to fit the code"
  [[ " ${files[*]} " == *" $f "* ]] || files+=("$f")
done

# ---- a clean work tree, restored on every way out ------------------------------------

git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || die "not a git work tree: the files cannot be checked for changes"
dirty=$(git -C "$root" status --porcelain -- "${files[@]}")
[ -z "$dirty" ] || die "these files differ from the last commit; commit or restore them first (a run killed outright leaves its mutant in place: git checkout -- FILE):
$dirty"

saved="$logs/original"  # the file being mutated, as it was
mutated=""              # its path while a mutant is in place
child=""                # the build or test run in progress

restore() {
  [ -n "$mutated" ] || return 0
  # A plain copy, not one that keeps the time: the restored file must look newer than
  # the objects the mutant was compiled into.
  if ! cmp -s "$saved" "$root/$mutated"; then
    cat "$saved" >"$root/$mutated" || { echo "mutants: could not restore $mutated (copy in $saved)" >&2; return 1; }
  fi
  cmp -s "$saved" "$root/$mutated" || { echo "mutants: $mutated not restored (copy in $saved)" >&2; return 1; }
  mutated=""
}

stop_child() {
  [ -n "$child" ] || return 0
  kill -TERM "$child" 2>/dev/null
  wait "$child" 2>/dev/null
  child=""
}

on_exit() {
  local rc=$?
  stop_child
  restore || rc=2
  exit $rc
}
trap on_exit EXIT
trap 'echo; echo "mutants: interrupted" >&2; exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Runs a command under the time limit, in the background so that a signal reaches the
# script at once (the trap then stops it). Its output goes to log $1. Answers its exit
# code; 124 when it outran the limit.
bounded() {
  local log=$1
  shift
  timeout --kill-after=20 "$limit" "$@" >>"$log" 2>&1 &
  child=$!
  wait "$child"
  local rc=$?
  child=""
  return $rc
}

# The tests that failed, from a ctest log.
failed_tests() {
  sed -n '/The following tests FAILED:/,$p' "$1" | sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \([^()]*\)$/\1/p' |
    sed -E 's/[[:space:]]+# GetParam\(\) = .*//'
}

build_now() {
  bounded "$1" cmake --build "$build" -j "$jobs"
}

# Runs ctest in the build; the remaining arguments go to it.
run_tests() {
  local log=$1
  shift
  bounded "$log" ctest --test-dir "$build" -j "$jobs" "$@"
}

now() { date +%s; }

# ---- the run --------------------------------------------------------------------------

echo "=== mutants: ${#names[@]} in tests/mutants, build in $build, $jobs jobs"
: >"$logs/baseline.log"
start=$(now)
# Warnings are not errors here: a mutant may well leave a parameter unused.
# shellcheck disable=SC2086  # the flags are words
bounded "$logs/baseline.log" cmake -S "$root" -B "$build" -DBUILD_TESTING=ON ${CMAKE_FLAGS:-} -DVEK_WERROR=OFF &&
  build_now "$logs/baseline.log" || die "the build fails without a mutant: see $logs/baseline.log"
if [ "${MUTANTS_NO_BASELINE:-0}" != 1 ]; then
  echo "--- the suite without a mutant"
  run_tests "$logs/baseline.log" --output-on-failure ||
    die "the suite fails without a mutant (see $logs/baseline.log); a mutant can only be judged by a suite that passes"
  echo "    passed in $(($(now) - start)) s"
fi

declare -A result seconds killers
lived=0
broken=0
skipped=0
for n in "${names[@]}"; do
  f=${m_file[$n]}
  log="$logs/$n.log"
  : >"$log"
  echo "--- $n ($f): ${m_breaks[$n]}"
  if [ "${m_root[$n]:-}" = yes ] && [ "$(id -u)" != 0 ]; then
    echo "    skipped: the tests that kill it run only as root"
    result[$n]="skipped"
    seconds[$n]=0
    skipped=$((skipped + 1))
    continue
  fi
  start=$(now)
  cp "$root/$f" "$saved" || die "cannot keep a copy of $f"
  mutated=$f
  read_whole "$root/$f" content
  mutant=${content/"${m_find[$n]}"/"${m_replace[$n]}"}
  printf '%s' "$mutant" >"$root/$f"
  outcome=""
  stop=(--stop-on-failure)
  [ "$full" = 1 ] && stop=()
  if ! build_now "$log"; then
    outcome="BUILD FAILED"
  else
    rc=0
    if [ -n "${m_tests[$n]:-}" ] && [ "$full" != 1 ]; then
      echo "== ctest -R '${m_tests[$n]}'" >>"$log"
      run_tests "$log" "${stop[@]}" -R "${m_tests[$n]}"
      rc=$?
      grep -q "No tests were found" "$log" && outcome="NO SUCH TESTS"
      [ $rc = 0 ] && [ -z "$outcome" ] && echo "    the tests it names pass: the whole suite runs"
    fi
    if [ -z "$outcome" ] && [ $rc = 0 ]; then
      echo "== the whole suite" >>"$log"
      run_tests "$log" "${stop[@]}"
      rc=$?
    fi
    if [ -n "$outcome" ]; then
      :
    elif [ $rc = 0 ]; then
      outcome="LIVED"
    elif [ $rc = 124 ] || [ $rc = 137 ]; then
      outcome="killed"
      killers[$n]="(the tests outran ${limit} s)"
    else
      outcome="killed"
      killers[$n]=$(failed_tests "$log" | awk '{ if (NR <= 3) s = s (NR > 1 ? ", " : "") $0 } END { if (NR > 3) s = s " and " NR - 3 " more"; print s }')
      [ -n "${killers[$n]}" ] || killers[$n]="(ctest failed: see the log)"
    fi
  fi
  restore || exit 2
  result[$n]=$outcome
  seconds[$n]=$(($(now) - start))
  case $outcome in
    killed) echo "    killed in ${seconds[$n]} s by ${killers[$n]}" ;;
    LIVED) lived=$((lived + 1)); echo "    LIVED (${seconds[$n]} s): no test fails" ;;
    *) broken=$((broken + 1)); echo "    $outcome: see $log" ;;
  esac
done

# ---- the table --------------------------------------------------------------------------

wide=6
for n in "${names[@]}"; do [ ${#n} -gt $wide ] && wide=${#n}; done
{
  printf '\n%-*s %-32s %-12s %5s  %s\n' "$wide" "mutant" "file" "result" "s" "what it breaks"
  for n in "${names[@]}"; do
    printf '%-*s %-32s %-12s %5s  %s\n' "$wide" "$n" "${m_file[$n]}" "${result[$n]}" "${seconds[$n]}" "${m_breaks[$n]}"
  done
  echo
  for n in "${names[@]}"; do
    [ "${result[$n]}" = killed ] && echo "$n: killed by ${killers[$n]}"
  done
  echo
  echo "${#names[@]} mutants: $((${#names[@]} - lived - broken - skipped)) killed, $lived lived, $broken not judged (a build or a filter failed), $skipped skipped (not root)"
} | tee "$logs/table.txt"

[ $lived = 0 ] && [ $broken = 0 ]
