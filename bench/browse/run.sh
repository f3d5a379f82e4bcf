#!/usr/bin/env bash
# bench/browse/run.sh BUILD_DIR WORK_DIR: the finders on a generated catalog of words with
# duplicates (in memory), then on the core benchmark's synthetic catalog file.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
status=0
"$build/bin/browse_bench" "${TB_BROWSE_BENCH_FILES:-1000000}" || status=1
# The same file as bench/core uses (made here when that one has not run yet).
catalog="$work/core-synthetic-500-200-10.tbn"
if [ ! -f "$catalog" ] && [ -x "$build/bin/core_catalog_gen" ]; then
  "$build/bin/core_catalog_gen" "$catalog.tmp" 500 200 10 && mv "$catalog.tmp" "$catalog"
fi
if [ -f "$catalog" ]; then
  echo "--- on the core benchmark's catalog (random texts, few duplicates)"
  "$build/bin/browse_bench" --catalog "$catalog" || status=1
fi
exit $status
