#!/usr/bin/env bash
# bench/gui/run.sh BUILD_DIR WORK_DIR: the window benchmarks on the offscreen platform.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
QT_QPA_PLATFORM=offscreen "$build/bin/gui_bench" "$work/gui-1m.tbn" "${TB_GUI_BENCH_FILES:-1000000}"
