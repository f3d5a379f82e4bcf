#!/usr/bin/env bash
# bench/core/run.sh BUILD_DIR WORK_DIR: a synthetic catalog of 1,000,000 files in 100,000
# folders over 500 volumes; load, save and memory against the bare read and write.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
volumes=${TB_CORE_BENCH_VOLUMES:-500}
folders=${TB_CORE_BENCH_FOLDERS:-200}  # per volume
files=${TB_CORE_BENCH_FILES:-10}       # per folder
catalog="$work/core-synthetic-$volumes-$folders-$files.tbn"
if [ ! -f "$catalog" ]; then
  "$build/bin/core_catalog_gen" "$catalog.tmp" "$volumes" "$folders" "$files"
  mv "$catalog.tmp" "$catalog"
fi
# The peer of a load: the file's bytes read by cat, best of five.
best=""
for _ in 1 2 3 4 5; do
  t0=$(date +%s%N)
  cat "$catalog" > /dev/null
  t1=$(date +%s%N)
  t=$(( (t1 - t0) / 1000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
"$build/bin/core_catalog_bench" "$catalog" "$work" "$best"
