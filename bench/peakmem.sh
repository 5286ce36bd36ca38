#!/usr/bin/env bash
# Runs a command and prints its peak memory in KB: resident memory plus the pages of
# memory files it holds (the emulated expanded memory lives in such files, whose pages
# are not resident while they are not mapped). Sampled every 10 ms.
set -u
"$@" >/dev/null 2>&1 &
pid=$!
peak=0
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  mem=0
  for fd in /proc/$pid/fd/*; do
    case "$(readlink "$fd" 2>/dev/null)" in
      /memfd:*) mem=$((mem + $(stat -L -c %s "$fd" 2>/dev/null || echo 0) / 1024)) ;;
    esac
  done
  total=$(( ${rss:-0} + mem ))
  [ "$total" -gt "$peak" ] && peak=$total
  sleep 0.01
done
wait "$pid"
echo "$peak"
