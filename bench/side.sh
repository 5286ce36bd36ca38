#!/usr/bin/env bash
# Runs side by side: starts one in-place sort (`vek F F`) of each file named, all at
# once in the current directory, and waits for every one of them. Fails when any of
# them fails. bench/run.sh times this script as a whole against one such sort alone.
#
# Usage: bench/side.sh VEK FILE...
set -u
vek=$1
shift
pids=()
for f in "$@"; do
  "$vek" "$f" "$f" >/dev/null 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
