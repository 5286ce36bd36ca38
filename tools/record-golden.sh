#!/usr/bin/env bash
# Records the recorded outputs again, for a deliberate change of what they hold (see
# tests/e2e/data/README.md for when): builds the `default` preset's program and tests
# (build/), runs the golden cases of tests/e2e/test_golden.cpp with VEK_RECORD_GOLDEN=1
# and the work-file schedules of tests/frontend/test_faults.cpp with
# VEK_RECORD_SCHEDULE=1, each test binary in one process (the cases write the files
# one after the other), then runs the same tests through ctest against what was just
# written, and lists the files that changed.
#
#   tools/record-golden.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc 2>/dev/null || echo 2)}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target test_e2e test_frontend
VEK_RECORD_GOLDEN=1 build/tests/test_e2e --gtest_brief=1 --gtest_filter='Cases/Golden.*:Cases/GoldenLarge.*'
VEK_RECORD_SCHEDULE=1 build/tests/test_frontend --gtest_brief=1 --gtest_filter='Runs/WorkFileSchedule.*'
ctest --preset test -j "$jobs" -R '^(Cases/Golden|Cases/GoldenLarge|GoldenFilter|GoldenReports|Runs/WorkFileSchedule)\.'
echo "--- the recorded files that changed (commit them with the change that explains them):"
git status --short -- tests/e2e/data
