#!/usr/bin/env bash
# bench/browse/run.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=${1:?build dir}
"$build/bin/browse_bench" "${TB_BROWSE_BENCH_FILES:-1000000}"
