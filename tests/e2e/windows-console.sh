#!/bin/sh
# The Windows build on a console, which wine gives a program only under a terminal:
# each check runs vek.exe through the emulator inside `script`, whose pseudo-terminal
# becomes the console. Run by ctest in the Windows build:
#
#   windows-console.sh EMULATOR VEK.EXE CHECK
#
#   banner     the error stream on the console shows the banner's frame as characters
#              (UTF-8 on the terminal); redirected to a file it gets code page 437 bytes
#   progress   the status line shows on the console while standard input comes slowly
#   interrupt  SIGINT (the console's Ctrl+C) ends a run with 130 and deletes its files
#   notes      on the console, an argument taken for /T that holds a separator and a bad
#              argument are noted after the run; redirected, nothing is added
set -eu
emulator=$1
vek=$2
check=$3
command -v script >/dev/null 2>&1 || { echo "no script(1): cannot make a terminal"; exit 0; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/vekconsole.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "FAILED: $*"; exit 1; }

case $check in
banner)
  printf 'b\r\na\r\n' > IN
  script -qec "'$emulator' '$vek' IN OUT" /dev/null > shown
  # The top edge, U+2552 then U+2550 (D5h and CDh in code page 437), as UTF-8.
  grep -q "$(printf '\342\225\222\342\225\220')" shown || fail "no frame in UTF-8 on the console"
  grep -q "$(printf '\325')" shown && fail "code page 437 bytes reached the console"
  grep -q 'VEK  V ' shown || fail "no banner"
  script -qec "'$emulator' '$vek' IN OUT 2>err" /dev/null > /dev/null
  [ "$(head -c 2 err | od -An -tx1 | tr -d ' ')" = d5cd ] || fail "redirected, the error stream is not the bytes"
  [ "$(od -An -c OUT | tr -d ' \n')" = 'a\r\nb\r\n032' ] || fail "the sort: $(od -c OUT)"
  ;;
progress)
  script -qec "(for i in 1 2 3 4 5 6 7 8 9 10; do seq 3000 | sed 's/\$/\r/'; sleep 0.3; done) | '$emulator' '$vek' > /dev/null" \
    /dev/null > shown
  grep -q "$(printf '\rvek: reading, ')" shown || fail "no status line on the console"
  # (The console writes runs of blanks as cursor moves.)
  grep -a 'Number of records sorted:' shown | grep -q 30000 || fail "no statistics"
  ;;
interrupt)
  seq 300000 | sed 's/$/\r/' > IN
  cat > run.sh <<RUN
VEKHEAP=400000 VEKEMS=0 '$emulator' '$vek' IN OUT 2>/dev/null &
pid=\$!
for i in \$(seq 400); do [ \$(ls -A | wc -l) -ge 4 ] && break; sleep 0.05; done
kill -INT \$pid
wait \$pid && echo "exit 0" || echo "exit \$?"
RUN
  script -qec "sh run.sh" /dev/null > shown
  grep -q 'exit 130' shown || fail "Ctrl+C did not end the run with 130: $(cat shown)"
  [ "$(ls -A | tr '\n' ' ')" = "IN run.sh shown " ] || fail "files left: $(ls -A)"
  ;;
notes)
  printf 'b\r\na\r\n' > IN
  # Two separators begin a network path here: the note says to begin with a backslash.
  script -qec "'$emulator' '$vek' IN /tmp/out" /dev/null > shown
  grep -a -q "VEK: '/tmp/out' was taken as the work-file switch /T; write .tmp/out for a file" shown ||
    fail "no note of the switch: $(cat shown)"
  grep -a "was taken as" shown | grep -q 'write \\tmp/out' || fail "the note's spelling: $(grep -a 'was taken' shown)"
  script -qec "'$emulator' '$vek' +5" /dev/null > shown || true  # the run ends with 16
  grep -a -q 'VEK: vek --help shows the usage' shown || fail "no pointer to --help: $(cat shown)"
  script -qec "'$emulator' '$vek' IN /tmp/out 2>err >/dev/null" /dev/null > /dev/null
  grep -a -q 'VEK: ' err && fail "a redirected error stream got a note"
  grep -a -q 'Sort elapsed time' err || fail "no statistics: $(cat err)"
  ;;
*)
  echo "unknown check $check"
  exit 2
  ;;
esac
echo "ok: $check"
