#!/usr/bin/env bash
# bench/volumes/run.sh BUILD_DIR WORK_DIR: the 20,000-file corpus scanned by the program's
# scanner, read by the I/O floor and by a TagLib scanner; warm and with caches dropped.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
here=$(cd "$(dirname "$0")" && pwd)
files=${TB_VOLUMES_BENCH_FILES:-20000}
corpus="$work/volumes-corpus-$files"
if [ ! -f "$corpus/.done" ]; then
  rm -rf "$corpus"
  python3 "$here/make_corpus.py" "$corpus" "$files"
  touch "$corpus/.done"
fi
drop=""
if [ -w /proc/sys/vm/drop_caches ]; then
  drop=yes
fi
"$build/bin/volumes_bench" "$corpus" ${drop:+--drop-caches}
