#!/usr/bin/env bash
# Local freedb index: a generated dump of 200,000 discs (kept in WORK_DIR between runs).
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
"$build/bin/renamer_bench" "$work/freedb-dump" "${TB_BENCH_FREEDB_DISCS:-200000}" \
  "${TB_BENCH_ROUNDS:-3}"
