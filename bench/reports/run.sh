#!/usr/bin/env bash
# bench/reports/run.sh BUILD_DIR WORK_DIR: on a catalog of 1,000,000 files, the text and HTML
# listings of every file against writing the same bytes (<= 3x), a track list of 10,000
# files to PDF (<= 3 s) and its first preview page (<= 1 s).
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
volumes=${TB_REPORTS_BENCH_VOLUMES:-50}  # x 200 artists x 10 albums x 10 tracks
catalog="$work/reports-collection-$volumes.tbn"
if [ ! -f "$catalog" ]; then
  "$build/bin/reports_catalog_gen" "$catalog.tmp" "$volumes" 200 10 10
  mv "$catalog.tmp" "$catalog"
fi
here=$(cd "$(dirname "$0")" && pwd)
QT_QPA_PLATFORM=offscreen "$build/bin/reports_bench" "$catalog" "$here/../../data/Templates" "$work" 10000
