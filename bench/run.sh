#!/usr/bin/env bash
# Runs every subsystem's benchmark script: bench/<subsystem>/run.sh BUILD_DIR WORK_DIR.
set -euo pipefail
build=${1:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
work=${TB_BENCH_WORK:-/tmp/tunebinder-bench}
mkdir -p "$work"
status=0
for s in "$here"/*/run.sh; do
  [ -f "$s" ] || continue
  echo "=== $(basename "$(dirname "$s")") ==="
  bash "$s" "$build" "$work" || status=1
done
exit $status
