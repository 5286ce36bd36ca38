#!/bin/sh
# Runs a cross-built Windows program under wine: wine-run.sh PROGRAM.exe [ARGS...]
#
# The wine prefix is private to the build tree: BUILD/wineprefix, where BUILD is the
# nearest directory above the program that holds a CMakeCache.txt (VEK_WINEPREFIX
# overrides). It is created on first use, under a lock so that parallel test runs do
# not race. No debug chatter, no Mono/Gecko install prompts, no menu entries in $HOME,
# no window. The program's exit code is passed through (wine keeps its low 8 bits).
# `VEK_WINEPREFIX=... wineserver -k` (or `make stop-wine`) stops the prefix's server.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
  exit 125
fi

prefix=${VEK_WINEPREFIX:-}
if [ -z "$prefix" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while :; do
    if [ -f "$dir/CMakeCache.txt" ]; then
      prefix=$dir/wineprefix
      break
    fi
    [ "$dir" = / ] && break
    dir=$(dirname "$dir")
  done
fi
if [ -z "$prefix" ]; then
  echo "wine-run.sh: no build tree above $1; set VEK_WINEPREFIX" >&2
  exit 125
fi

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# Wine decodes arguments, environment and file names with the Linux locale's charset:
# under C/POSIX it drops the high bit of every byte (b\303\244r arrives as "bC$r").
# A UTF-8 locale makes them round-trip, and the same one everywhere keeps the Windows
# code pages fixed (ANSI 1252, OEM 437).
export LC_ALL=C.UTF-8
wine=${WINE:-wine}

if [ ! -f "$prefix/.vek-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.vek-ready" ]; then
      # A new prefix says Windows 7; the port targets Windows 10 behaviour. A crash
      # would start winedbg, which dumps registers and threads onto the program's
      # standard output: naming a debugger that does not exist leaves one line on
      # standard error instead (to get the dump back, set Debugger to
      # "winedbg --auto %ld %ld" with `wine reg add` in this prefix).
      if ! { "$wine" wineboot --init && "$wine" winecfg -v win10 &&
             "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
               /v Debugger /t REG_SZ /d 'no-crash-debugger.exe %ld %ld' /f; } \
           </dev/null >"$prefix.log" 2>&1 9>&-; then
        echo "wine-run.sh: creating the wine prefix $prefix failed:" >&2
        cat "$prefix.log" >&2
        exit 125
      fi
      touch "$prefix/.vek-ready"
    fi
  ) 9>"$prefix.lock"
fi

# The prefix's server, and the helper programs of wine's own that its first program
# starts (services.exe, winedevice.exe, ...), started here with nothing of the caller's
# open: a helper started by a test would keep the test's output pipes open as long as
# the server lives, and the test runner would wait for them. The server stays ten
# seconds after the last program: one that went the moment its last program ended
# could meet the next one starting and drop it ("recvmsg: Connection reset by peer").
# (`wineserver -p` answers at once, with 2, when a server is running.)
(
  flock 9
  # (Nor the lock: a server that held it would keep every later start waiting.)
  if "${WINESERVER:-wineserver}" -p10 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix.lock"

exec "$wine" "$@"
