#!/usr/bin/env bash
# bench/volumes/run.sh BUILD_DIR WORK_DIR: the 20,000-file corpus scanned by the program's
# scanner with one reader and with the reader count of its drive type, against the lean
# floor (the scanner's own reads replayed without parsing, one thread), the old read pattern
# and a TagLib scanner; warm and with caches dropped; an unchanged update against a one-thread
# stat walk. Exits non-zero when a target is missed.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
here=$(cd "$(dirname "$0")" && pwd)
files=${TB_VOLUMES_BENCH_FILES:-20000}
if [ -x "$here/../audio/make-corpus" ] && command -v lame >/dev/null && command -v sox >/dev/null; then
  # The audio benchmark's corpus (real encoder output, varied tags); made once, shared.
  corpus="$work/audio-corpus"
  "$here/../audio/make-corpus" "$corpus" "$files"
else
  corpus="$work/volumes-corpus-$files"
  if [ ! -f "$corpus/.done" ]; then
    rm -rf "$corpus"
    python3 "$here/make_corpus.py" "$corpus" "$files"
    touch "$corpus/.done"
  fi
fi
drop=""
if [ -w /proc/sys/vm/drop_caches ]; then
  drop=--drop-caches
fi
"$build/bin/volumes_bench" "$corpus" $drop
