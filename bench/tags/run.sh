#!/usr/bin/env bash
# Tag editing benchmark: update-tags on 10,000 files whose changed tags fit their old space
# (against TagLib's save() and a one-pwrite floor), and Capitalize over 100,000 rows.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
"$build/bin/tags_bench" "$work/tags-corpus" "${TB_BENCH_TAGS_FILES:-10000}" \
  "${TB_BENCH_TAGS_ROWS:-100000}" "${TB_BENCH_ROUNDS:-5}"
