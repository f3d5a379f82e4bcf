#!/usr/bin/env bash
# bench/fileops/run.sh BUILD_DIR WORK_DIR: 2,000 MP3s (about 250 MB) copied by the engine
# within the disk and from a tmpfs to the disk, against cp -r --preserve=timestamps of the
# same files in the same run (target <= 1.1x); 10,000 catalogued files deleted against rm -r
# (target <= 1.5x).
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
mkdir -p "$work/fileops"
ram=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  ram=$(mktemp -d /dev/shm/tbbench-XXXXXX)
fi
trap '[ -n "$ram" ] && rm -rf "$ram"' EXIT
"$build/bin/fileops_bench" "$work/fileops" "$ram"
