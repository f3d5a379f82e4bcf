#!/usr/bin/env bash
# Runs a GoogleTest program (one case of it, as ctest runs them) and exits 77, ctest's
# "skipped", only when the program ended cleanly and every case it ran was skipped. Any
# other ending (a failure, a crash, a sanitizer report at exit) keeps its own exit code.
# gtest_discover_tests also marks a test skipped when its output holds gtest's skip marker,
# whatever the exit code; the marker is passed on in lower case so that only the exit code
# decides and a skip never hides a fault. Listing the cases goes straight through.
set -u
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then
    exec "$@"
  fi
done
export GTEST_COLOR=no  # the markers below are read without colour codes
out=$(mktemp "${TMPDIR:-/tmp}/tb-gtest.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out" | sed -u 's/^\[  SKIPPED \]/[  skipped ]/'
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -q '^\[  SKIPPED \] [1-9][0-9]* tests\?, listed below:' "$out" &&
  grep -q '^\[  PASSED  \] 0 tests\.' "$out"; then
  exit 77
fi
exit "$rc"
