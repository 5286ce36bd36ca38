#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on every source file of src/ that the
# build compiles (the Linux build: the shared host code and the posix backend), with
# the compile commands of the `tidy` preset (build-tidy/, configured only), and the
# clang-query matchers of tools/selfpointers.query beside it. Prints each finding once
# (a header's findings come from every file that includes it) and exits 1 when there is
# any.
#
#   tools/clang-tidy.sh [JOBS]        the check of src/
#   tools/clang-tidy.sh --self-test   plants one fault of each kind the checks are
#                                     there for and fails unless every one is found
#
# Needs clang-tidy-14 and clang-query-14 (Debian: clang-tidy clang-tools); CLANG_TIDY
# and CLANG_QUERY name others.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tidy=${CLANG_TIDY:-clang-tidy-14}
query=${CLANG_QUERY:-clang-query-14}
for tool in "$tidy" "$query"; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "clang-tidy.sh: $tool is missing (Debian: apt-get install clang-tidy clang-tools)" >&2
    exit 2
  }
done

# The findings of the clang-tidy and clang-query logs in LOGS_DIR, once each, paths
# relative to the checkout: "file:line:col: check: message: the source line".
findings() {
  local logs=$1
  cat "$logs"/*.tidy "$logs"/*.query 2>/dev/null | awk -v root="$root/" '
    function flush() { if (held != "") print held; held = "" }
    # A diagnostic line: path:line:col: kind: message [check]; the next line is the source.
    match($0, /^[^ :]+:[0-9]+:[0-9]+: (warning|error|note): /) {
      flush()
      where = substr($0, 1, RLENGTH); text = substr($0, RLENGTH + 1)
      sub(/: (warning|error|note): $/, "", where)
      if (index(where, root) == 1) where = substr(where, length(root) + 1)
      if ($0 ~ /: note: "self-pointer" binds here$/) {
        check = "self-pointer"; text = "a pointer into its own struct, which can be copied (delete its copy constructor and copy assignment)"
      } else if ($0 ~ /: note: /) {
        next
      } else if (match(text, / \[[^]]+\]$/)) {
        check = substr(text, RSTART + 2, RLENGTH - 3); sub(/,-warnings-as-errors$/, "", check)
        text = substr(text, 1, RSTART - 1)
      } else {
        check = "compile-error"
      }
      held = where ": " check ": " text; wantSource = 1; next
    }
    # A tool that stopped on a file, or on a matcher it could not read, is a finding too.
    /^Error while processing |Error parsing|^Error / { flush(); held = "tool-error: " $0; flush(); next }
    wantSource { line = $0; gsub(/^[ \t]+|[ \t]+$/, "", line); if (line != "") held = held ": " line; wantSource = 0; flush(); next }
    END { flush() }
  ' | LC_ALL=C sort -t: -k1,1 -k2,2n -k3,3n -u
}

# Runs both tools on FILES with the compile commands of BUILD (empty: none, the files
# are compiled as C++20 alone), the logs into LOGS_DIR.
run_tools() {
  local build=$1 logs=$2 jobs=$3
  shift 3
  # clang-tidy and clang-query take the compile commands' directory as an option, or
  # the compile flags after the files.
  local -a before=() after=(-- -std=c++20)
  [ -n "$build" ] && before=(-p "$build") && after=()
  mkdir -p "$logs"
  rm -f "$logs"/*.tidy "$logs"/*.query
  # One clang-tidy a file, JOBS at a time; each log is named after its file.
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'logs=$1 file=$2 tidy=$3 config=$4; shift 4
     "$tidy" --config-file="$config" --quiet "$file" "$@" >"$logs/$(echo "$file" | tr / _).tidy" 2>&1 || true' \
    sh "$logs" {} "$tidy" "$root/.clang-tidy" "${before[@]}" "${after[@]}"
  # The matchers read their files in one process; two processes with half the files
  # each when there are two jobs or more.
  local -a files=("$@")
  local half=$(((${#files[@]} + 1) / 2))
  [ "$jobs" -gt 1 ] || half=${#files[@]}
  "$query" -f "$root/tools/selfpointers.query" "${before[@]}" "${files[@]:0:half}" "${after[@]}" \
    >"$logs/a.query" 2>&1 &
  if [ "$half" -lt ${#files[@]} ]; then
    "$query" -f "$root/tools/selfpointers.query" "${before[@]}" "${files[@]:half}" "${after[@]}" \
      >"$logs/b.query" 2>&1 || true
  fi
  wait || true
}

check_src() {
  local jobs=$1 build="$root/build-tidy"
  mkdir -p "$build"
  (cd "$root" && cmake --preset tidy >"$build/configure.log" 2>&1) || {
    cat "$build/configure.log" >&2
    exit 2
  }
  local -a files=()
  local f
  while IFS= read -r f; do
    grep -qF "\"file\": \"$root/$f\"" "$build/compile_commands.json" && files+=("$root/$f")
  done < <(cd "$root" && find src -name '*.cpp' | LC_ALL=C sort)
  run_tools "$build" "$build/tidy" "$jobs" "${files[@]}"
  local report
  report=$(findings "$build/tidy")
  if [ -n "$report" ]; then
    echo "$report"
    echo "clang-tidy: $(wc -l <<<"$report") finding(s) in ${#files[@]} files of src/:" >&2
    sed -E 's/^[^ ]+ ([^:]+):.*/\1/' <<<"$report" | sort | uniq -c | sort -rn >&2
    return 1
  fi
  echo "clang-tidy: ${#files[@]} files of src/, no finding"
}

self_test() {
  local scratch
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' RETURN
  mkdir -p "$scratch/src/platform"
  # Each planted fault sits on a line of its own; the checks must find these and no other.
  cat >"$scratch/src/platform/planted.cpp" <<'EOF'
#include <cstdint>
#include <cstdio>
struct HostStatus { int Code; };
HostStatus HostClose(int handle);
HostStatus HostRemove(const char* path);
extern "C" int fchmod(int fd, unsigned mode);
struct Stream { uint8_t* Buffer = Own; uint8_t Own[16]; };
struct Fixed {
  uint8_t* Buffer = Own;
  uint8_t Own[16];
  Fixed() = default;
  Fixed(const Fixed&) = delete;
  Fixed& operator=(const Fixed&) = delete;
};
void Reset(Stream& s, uint8_t* given, bool own) {
  s.Buffer = own ? s.Own : given;
}
int Planted(char* text, double x) {
  HostClose(3);
  HostRemove("X");
  fchmod(3, 0600);
  std::snprintf(text, 4, "%s", "long");
  (void)HostClose(4);
  if (HostRemove("Y").Code != 0) return 1;
  return (int)x;
}
EOF
  local report expected
  run_tools "" "$scratch/logs" 1 "$scratch/src/platform/planted.cpp"
  report=$(findings "$scratch/logs" | sed "s|^$scratch/||")
  expected="src/platform/planted.cpp:7:17: self-pointer
src/platform/planted.cpp:16:3: self-pointer
src/platform/planted.cpp:19:3: bugprone-unused-return-value
src/platform/planted.cpp:20:3: bugprone-unused-return-value
src/platform/planted.cpp:21:3: bugprone-unused-return-value
src/platform/planted.cpp:22:3: cert-err33-c
src/platform/planted.cpp:25:10: google-readability-casting"
  if [ "$(sed -E 's/^([^ ]+ [^:]+):.*/\1/' <<<"$report")" != "$expected" ]; then
    echo "clang-tidy self-test: the findings are not the planted faults; found:" >&2
    echo "$report" >&2
    echo "planted:" >&2
    echo "$expected" >&2
    return 1
  fi
  echo "clang-tidy self-test: all $(wc -l <<<"$expected") planted faults found, nothing else"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  check_src "${1:-$(nproc 2>/dev/null || echo 2)}"
fi
